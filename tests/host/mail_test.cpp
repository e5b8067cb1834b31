// The message's pieces as mail programs read them: base64, encoded words, RFC 2231 parameters, and
// the addresses that may stand in a header and an SMTP command.

#include "mail.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "mail_smtp.h"

namespace {

// Checks how mail is put together and handed to an SMTP server, with no network involved. The
// encoding tests decode the output again with unbase64, or by undoing the percent signs, and
// compare it with the input, so they bind the format and its line limits but not the exact places
// where it is split. The message and data tests compare fixed text. The dialogue test runs
// smtpDialogue over Replies, a channel that plays back a server's answers from a list and keeps
// what was sent for the checks afterwards.
std::string unbase64(std::string_view s) {
    std::string out;
    unsigned acc = 0;
    int bits = 0;
    for (char c : s) {
        const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        const char* at = std::strchr(digits, c);
        // Skips "=" and line breaks, so wrapped text decodes as well. The test for a zero
        // character is needed because strchr also finds the string's own terminator.
        if (!at || !c) continue;
        acc = acc << 6 | unsigned(at - digits);
        bits += 6;
        // Lowers the count first and then shifts by what remains. For "Zg==", Z is 25 and g is 32,
        // so acc is 1632 with 12 bits; 1632 >> 4 is 102, the letter "f", and the 4 bits left over
        // are padding that is never written out.
        if (bits >= 8) out += char(acc >> (bits -= 8) & 0xff);
    }
    return out;
}

// Reads the length from each lead byte and requires that many bytes, each following one of the
// form 10xxxxxx. A piece that starts in the middle of a character gives n = 0, and one cut short
// runs past the end; both return false. An empty piece counts as whole.
bool wholeUTF8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        unsigned char c = s[i];
        std::size_t n = c < 0x80 ? 1 : c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc0 ? 2 : 0;
        if (!n || i + n > s.size()) return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xc0) != 0x80) return false;
        i += n;
    }
    return true;
}

TEST(MailBase64, KnownValuesAndLines) {
    struct {
        std::string in, out;
    } cases[] = {{"", ""},        {"f", "Zg=="},        {"fo", "Zm8="},
                 {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"\xff\xfe\xfd", "//79"}};
    for (const auto& c : cases) EXPECT_EQ(base64(c.in), c.out) << c.in;
    std::string bytes(1000, '\0');
    // Steps of 7 modulo 256 pass through all 256 byte values, so zero bytes and bytes above 0x7f
    // are covered too.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 7);
    std::string wrapped = base64(bytes, 76);
    std::size_t start = 0, lines = 0;
    // 1000 bytes make 1336 base64 characters: 17 full lines of 76, each ended by CRLF, and a last
    // one of 44 without a break.
    for (std::size_t at; (at = wrapped.find("\r\n", start)) != std::string::npos; start = at + 2) {
        EXPECT_EQ(at - start, 76u);
        ++lines;
    }
    EXPECT_LE(wrapped.size() - start, 76u);
    EXPECT_EQ(wrapped.find('\n', 0) == std::string::npos, lines == 0);
    EXPECT_EQ(unbase64(wrapped), bytes);
}

TEST(MailHeaders, EncodedWordsCarryWholeCharacters) {
    // Hebrew (two bytes), an emoji (four) and ASCII, long enough for several words.
    std::string text;
    // Each round adds 26 bytes, 312 in all. A word of 75 characters has room for at most 45 bytes
    // of text, so at least seven words are needed, and the two-byte and four-byte characters fall
    // at varying distances from the cuts.
    for (int i = 0; i < 12; ++i) text += "דף חשבון 🕍 2027 ";
    std::string folded = encodedWords(text);
    std::string back;
    std::size_t words = 0;
    for (std::size_t start = 0; start < folded.size();) {
        std::size_t end = folded.find("\r\n ", start);
        std::string word = folded.substr(start, end == std::string::npos ? end : end - start);
        ASSERT_TRUE(word.starts_with("=?UTF-8?B?") && word.ends_with("?=")) << word;
        EXPECT_LE(word.size(), 75u);
        // The opening "=?UTF-8?B?" is 10 characters and the closing "?=" is 2, hence 12. Each word
        // is decoded alone because mail readers do the same, and a character shared by two words
        // would come out broken.
        std::string piece = unbase64(word.substr(10, word.size() - 12));
        EXPECT_TRUE(wholeUTF8(piece)) << "a character split between words";
        // Joined without a space: readers drop the white space between neighbouring encoded words,
        // so a space belonging to the text must be inside a word.
        back += piece;
        ++words;
        start = end == std::string::npos ? folded.size() : end + 3;
    }
    EXPECT_GT(words, 1u);
    EXPECT_EQ(back, text);
    // Plain ASCII stays readable; text that looks like a word is encoded.
    EXPECT_EQ(encodedWords("Statement 2027"), "Statement 2027");
    EXPECT_TRUE(encodedWords("=?x?=").starts_with("=?UTF-8?B?"));
    // A line break left in the value would start a header of its own, here a Bcc. Encoded, it
    // stays part of the text.
    EXPECT_TRUE(encodedWords("a\r\nBcc: x@y.test").starts_with("=?UTF-8?B?"));
}

TEST(MailHeaders, ExtendedParameterPiecesWithinLines) {
    // A short value takes the single form, without a piece number.
    EXPECT_EQ(extendedParam("filename", "a b.pdf"), "filename*=UTF-8''a%20b.pdf");
    std::string name = "דף חשבון של משפחת כהן לשנת 2027.pdf";
    std::string v = extendedParam("filename", name);
    std::string decoded;
    int n = 0;
    for (std::size_t start = 0; start < v.size(); ++n) {
        std::size_t end = v.find(";\r\n ", start);
        std::string piece = v.substr(start, end == std::string::npos ? end : end - start);
        // Pieces are numbered from 0 and only the first names the character set:
        // "filename*0*=UTF-8''...", then "filename*1*=...".
        std::string head = "filename*" + std::to_string(n) + "*=" + (n == 0 ? "UTF-8''" : "");
        ASSERT_TRUE(piece.starts_with(head)) << piece;
        // The 2 stands for the space that begins a folded line and the semicolon that ends it,
        // neither of which is in the piece.
        EXPECT_LE(piece.size() + 2, 78u);
        std::string value = piece.substr(head.size());
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (value[i] == '%') {
                // Two hex digits make one byte, so "%D7" becomes 0xD7. Pieces are decoded one by
                // one, so an escape divided between two of them would not come back as the right
                // byte.
                decoded += char(std::stoi(value.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                decoded += value[i];
            }
        }
        start = end == std::string::npos ? v.size() : end + 4;
    }
    EXPECT_GT(n, 1);
    EXPECT_EQ(decoded, name);
}

TEST(MailAddress, OnlyWhatAHeaderAndACommandCarry) {
    // The accepted addresses have one "@" with text before it and a dotted domain after it. A line
    // break would add a header or a command, and an angle bracket would end the address early
    // where it is written between "<" and ">".
    struct {
        std::string address;
        bool plain;
    } cases[] = {
        {"cohen@home.test", true},
        {"a.b+c@mail.shul.org.il", true},
        {"", false},
        {"no-at.test", false},
        {"@home.test", false},
        {"cohen@", false},
        {"cohen@localhost", false},
        {"a@b@c.test", false},
        {"co hen@home.test", false},
        {"cohen@home.test\r\nBcc: x@y.test", false},
        {"cohen@home.test>", false},
        {"<cohen@home.test", false},
        {"\"cohen\"@home.test", false},
        {"כהן@home.test", false},
        {"cohen@home.test.", false},
    };
    for (const auto& c : cases) EXPECT_EQ(plainAddress(c.address), c.plain) << c.address;
}

TEST(MailMessage, HeadersAndPartsInPlace) {
    MailMessage m{"גבאי",
                  "gabbai@shul.test",
                  "",
                  "cohen@home.test",
                  "Receipt",
                  "line one\nline two",
                  {{"x.pdf", "application/pdf", std::string(200, 'x')}}};
    // The time and the identifier are passed in, so the message can be compared with fixed text.
    // "00ff" appears again in the Message-ID, before the sender's domain, and in the boundary.
    std::string text = buildMessage(m,
                                    std::chrono::sys_days(std::chrono::year(2027) / 1 / 3) +
                                        std::chrono::hours(7) + std::chrono::minutes(5),
                                    "00ff");
    EXPECT_TRUE(text.starts_with("Date: Sun, 03 Jan 2027 07:05:00 +0000\r\n"));
    EXPECT_NE(text.find("\r\nTo: <cohen@home.test>\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\nMessage-ID: <00ff@shul.test>\r\n"), std::string::npos);
    EXPECT_NE(text.find("boundary=\"=_00ff\""), std::string::npos);
    // The body's single LF must become CRLF before the encoding; once it is inside base64, nothing
    // further on can correct it.
    EXPECT_NE(text.find(base64("line one\r\nline two")), std::string::npos);
    EXPECT_TRUE(text.ends_with("\r\n--=_00ff--\r\n"));
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') {
            ASSERT_EQ(text[i - 1], '\r') << "a bare LF at " << i;
        }
    }
}

TEST(MailData, DotsDoubledAndTheEndMarked) {
    // A line holding only "." ends the data in SMTP, so a dot that begins a line is doubled and
    // the receiver removes one. "x\r\n." becomes "x\r\n..", then gets its missing line end, and
    // only then the closing ".\r\n". Without that line end the final dot would join the last line.
    struct {
        std::string in, out;
    } cases[] = {
        {"a\r\nb\r\n", "a\r\nb\r\n.\r\n"},
        {".a\r\n..b\r\nc.d\r\n", "..a\r\n...b\r\nc.d\r\n.\r\n"},
        {".\r\n", "..\r\n.\r\n"},
        {"x\r\n.", "x\r\n..\r\n.\r\n"},
        {"no end", "no end\r\n.\r\n"},
        {"bare\nlf\n.dot", "bare\r\nlf\r\n..dot\r\n.\r\n"},
        {"", ".\r\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(smtpData(c.in), c.out) << c.in;
}

// The dialogue against the replies of a server, as a server words them: what it sends, and how
// it ends.
class Replies : public SmtpChannel {
public:
    explicit Replies(std::vector<std::string> replies) : replies_(std::move(replies)) {}
    bool send(std::string_view bytes) override {
        sent.emplace_back(bytes);
        // Any AUTH sent before startTls() has been called sets the flag, and it stays set, so one
        // check at the end covers the whole dialogue.
        if (!tls && bytes.find("AUTH") != std::string_view::npos) clearAuth = true;
        return true;
    }
    // Hands out one prepared reply per call, appended to the caller's text. When the list is used
    // up it returns false, which stands for a server that no longer answers.
    bool receive(std::string& into) override {
        if (next_ >= replies_.size()) return false;
        into += replies_[next_++];
        return true;
    }
    // No encryption takes place; the call is only noted, and the list continues with the next
    // reply.
    platform::MailResult startTls() override {
        tls = true;
        return {};
    }
    std::vector<std::string> sent;
    bool tls = false, clearAuth = false;

private:
    std::vector<std::string> replies_;
    std::size_t next_ = 0;
};

TEST(MailDialogue, LoginAndFaultsAsTheServerAnswers) {
    using F = platform::MailFault;
    const std::string hello = "220 mail.test ready\r\n";
    const std::string starttls = "250-mail.test\r\n250-STARTTLS\r\n250 SIZE 1000\r\n";
    // Puts the opening common to the secured cases in front: the greeting, a first EHLO reply that
    // offers STARTTLS but no login, the go-ahead, and the second EHLO reply, whose AUTH line
    // differs from case to case.
    auto secured = [&](std::string ehlo, std::vector<std::string> after) {
        std::vector<std::string> r = {hello, starttls, "220 go ahead\r\n", ehlo};
        r.insert(r.end(), after.begin(), after.end());
        return r;
    };
    // The replies after a login that worked, in order: sender, recipient, DATA, the stored message
    // and QUIT.
    const std::vector<std::string> rest = {"250 ok\r\n", "250 ok\r\n", "354 go\r\n",
                                           "250 stored\r\n", "221 bye\r\n"};
    auto with = [&](std::vector<std::string> first) {
        first.insert(first.end(), rest.begin(), rest.end());
        return first;
    };
    // "AHUAcHc=" is base64 for a zero byte, "u", a zero byte and "pw", the form AUTH PLAIN uses.
    // PLAIN-CLIENTTOKEN must not pass for PLAIN, so mechanisms are matched as whole words. For the
    // recipient, a permanent 550 gives Refused while a temporary 451 gives Other. The empty list
    // fails at the first receive and gives Reach.
    struct {
        const char* what;
        std::vector<std::string> replies;
        F fault;
        std::string auth;  // the start of the AUTH command sent, "" for none
    } cases[] = {
        {"PLAIN first", secured("250-mail.test\r\n250 AUTH LOGIN PLAIN\r\n", with({"235 ok\r\n"})),
         F::None, "AUTH PLAIN AHUAcHc="},
        {"LOGIN only, in the old spelling",
         secured("250-mail.test\r\n250 AUTH=LOGIN\r\n",
                 with({"334 VXNlcm5hbWU6\r\n", "334 UGFzc3dvcmQ6\r\n", "235 ok\r\n"})),
         F::None, "AUTH LOGIN"},
        {"a mechanism that only begins like PLAIN",
         secured("250-mail.test\r\n250 AUTH XOAUTH2 PLAIN-CLIENTTOKEN LOGIN\r\n",
                 with({"334 x\r\n", "334 y\r\n", "235 ok\r\n"})),
         F::None, "AUTH LOGIN"},
        {"the password refused", secured("250 AUTH PLAIN\r\n", {"535 5.7.8 no\r\n"}), F::Auth,
         "AUTH PLAIN"},
        {"no STARTTLS offered",
         {hello, "250-mail.test\r\n250 AUTH PLAIN LOGIN\r\n"},
         F::Secure,
         ""},
        {"the recipient refused",
         secured("250 AUTH PLAIN\r\n", {"235 ok\r\n", "250 ok\r\n", "550 no such user\r\n"}),
         F::Refused, "AUTH PLAIN"},
        {"the server busy for now",
         secured("250 AUTH PLAIN\r\n", {"235 ok\r\n", "250 ok\r\n", "451 try later\r\n"}), F::Other,
         "AUTH PLAIN"},
        {"a greeting that never comes", {}, F::Reach, ""},
    };
    for (const auto& c : cases) {
        Replies ch(c.replies);
        auto r = smtpDialogue(ch, false, "u", "pw", "a@b.test", {"c@d.test"},
                              "Subject: x\r\n\r\n.hi\r\n");
        EXPECT_EQ(r.fault, c.fault) << c.what << ": " << r.detail;
        EXPECT_FALSE(ch.clearAuth) << c.what << ": a login went in the clear";
        std::string auth;
        for (const auto& line : ch.sent)
            if (line.starts_with("AUTH")) auth = line;
        // The empty case is tested separately, because every string starts with "" and a login
        // that should not have been sent would otherwise go unnoticed.
        EXPECT_TRUE(c.auth.empty() ? auth.empty() : auth.starts_with(c.auth))
            << c.what << ": " << auth;
        if (c.fault == F::None) {
            // The message is the last thing sent before QUIT, and its line ".hi" must have gone
            // out with the dot doubled.
            EXPECT_EQ(ch.sent.at(ch.sent.size() - 2), "Subject: x\r\n\r\n..hi\r\n.\r\n") << c.what;
            EXPECT_EQ(ch.sent.back(), "QUIT\r\n") << c.what;
        }
    }
}

}  // namespace
