// The message as mail programs expect it: headers in ASCII with Hebrew as encoded words, the text
// and the attachments in base64, CRLF line ends.

#include <cstdio>
#include <ctime>

#include "mail.h"

namespace {

// Builds the complete text of a mail message from its parts, with no state of its own.
// buildMessage writes the headers and then either the text alone or a multipart body with the
// attachments; names and subjects pass through the encoded-word helpers, and content through
// base64. Addresses are written in just as given, so they must have passed plainAddress first.
constexpr std::size_t kWordBytes = 42;  // 56 base64 characters: a word of 68 with its frame

// The length of the UTF-8 character that begins with lead.
std::size_t charLength(unsigned char lead) {
    // The lead byte tells the length: a Hebrew letter begins with 0xD7 and takes 2. A stray
    // continuation byte counts as 1, so broken text still moves forward.
    if (lead >= 0xf0) return 4;
    if (lead >= 0xe0) return 3;
    if (lead >= 0xc0) return 2;
    return 1;
}

bool plainText(std::string_view s) {
    for (unsigned char c : s)
        if (c < 0x20 || c >= 0x7f) return false;
    // Text that contains "=?" could be read as an encoded word, so it is encoded even when it is
    // all ASCII.
    return s.find("=?") == std::string_view::npos;
}

std::string words(std::string_view utf8, std::string_view between) {
    std::string out;
    while (!utf8.empty()) {
        std::size_t n = 0;
        while (n < utf8.size()) {
            std::size_t k = charLength(static_cast<unsigned char>(utf8[n]));
            // A character that would not fit begins the next word, because each word is decoded by
            // itself. 25 Hebrew letters are 50 bytes: 21 letters fill the first word's 42, and 4
            // go into the second.
            if (n + k > kWordBytes && n > 0) break;
            n += k;
        }
        // A character cut off at the end of the text claims more bytes than there are; this brings
        // the count back.
        n = std::min(n, utf8.size());
        if (!out.empty()) out += between;
        out += "=?UTF-8?B?" + base64(utf8.substr(0, n)) + "?=";
        utf8.remove_prefix(n);
    }
    return out;
}

// A display name and its address: the name as encoded words, or quoted when plain.
std::string mailbox(std::string_view name, std::string_view address) {
    if (name.empty()) return "<" + std::string(address) + ">";
    std::string shown;
    if (plainText(name)) {
        shown = "\"";
        for (char c : name) {
            // Inside a quoted string these two would end it or escape what follows, so each gets a
            // backslash.
            if (c == '"' || c == '\\') shown += '\\';
            shown += c;
        }
        shown += '"';
    } else {
        shown = words(name, "\r\n ");
    }
    // The address on a line of its own: a line stays within 78 characters.
    return shown + "\r\n <" + std::string(address) + ">";
}

// A CRLF, a lone CR and a lone LF each become one CRLF, so "a\r\nb\nc" keeps two breaks. This
// comes before base64, where line ends can no longer be adjusted.
std::string crlf(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 32);
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r') {
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
            out += "\r\n";
        } else if (c == '\n') {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    return out;
}

std::string rfcDate(std::chrono::system_clock::time_point t) {
    using namespace std::chrono;
    auto secs = floor<seconds>(t);
    auto days = floor<std::chrono::days>(secs);
    year_month_day ymd(days);
    weekday wd(days);
    long long s = (secs - days).count();
    // Fixed English names, as the Date header needs whatever the locale. c_encoding counts Sunday
    // as 0, while months count from 1, hence the - 1 below.
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s, %02u %s %04d %02lld:%02lld:%02lld +0000",
                  kDays[wd.c_encoding()], unsigned(ymd.day()), kMonths[unsigned(ymd.month()) - 1],
                  int(ymd.year()), s / 3600, s / 60 % 60, s % 60);
    return buf;
}

}  // namespace

std::string base64(std::string_view bytes, std::size_t columns) {
    static constexpr char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve(bytes.size() * 4 / 3 + 4 + (columns ? bytes.size() / columns * 2 : 0));
    std::size_t line = 0;
    auto put = [&](char c) {
        // The break comes before the character that would overflow, so the result never ends in
        // CRLF and callers add their own. At 76 columns a line holds 57 bytes.
        if (columns && line == columns) {
            out += "\r\n";
            line = 0;
        }
        out += c;
        ++line;
    };
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // The cast to unsigned char keeps bytes from 0x80 up from being sign-extended over their
        // neighbours.
        unsigned v = unsigned(static_cast<unsigned char>(bytes[i])) << 16 |
                     unsigned(static_cast<unsigned char>(bytes[i + 1])) << 8 |
                     unsigned(static_cast<unsigned char>(bytes[i + 2]));
        put(kDigits[v >> 18]);
        put(kDigits[(v >> 12) & 63]);
        put(kDigits[(v >> 6) & 63]);
        put(kDigits[v & 63]);
    }
    // One or two bytes are left over and "=" fills the group of four: "M" gives "TQ==", "Ma" gives
    // "TWE=".
    if (std::size_t left = bytes.size() - i) {
        unsigned v = unsigned(static_cast<unsigned char>(bytes[i])) << 16;
        if (left == 2) v |= unsigned(static_cast<unsigned char>(bytes[i + 1])) << 8;
        put(kDigits[v >> 18]);
        put(kDigits[(v >> 12) & 63]);
        put(left == 2 ? kDigits[(v >> 6) & 63] : '=');
        put('=');
    }
    return out;
}

std::string encodedWords(std::string_view utf8) {
    if (plainText(utf8)) return std::string(utf8);
    return words(utf8, "\r\n ");
}

std::string extendedParam(std::string_view name, std::string_view utf8) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::vector<std::string> pieces(1);
    constexpr std::size_t kPiece = 48;  // a piece and its name within 78 characters
    for (std::size_t i = 0; i < utf8.size();) {
        // A character's bytes stay in one piece.
        std::size_t k = std::min(charLength(static_cast<unsigned char>(utf8[i])), utf8.size() - i);
        std::string enc;
        for (std::size_t j = i; j < i + k; ++j) {
            unsigned char c = static_cast<unsigned char>(utf8[j]);
            if (std::isalnum(c) ||
                std::string_view("!#$&+-.^_`|~").find(char(c)) != std::string_view::npos) {
                enc += char(c);
            } else {
                enc += '%';
                enc += kHex[c >> 4];
                enc += kHex[c & 15];
            }
        }
        // Measured after escaping: a Hebrew letter becomes 6 characters such as %D7%90, so 8
        // letters fill a piece and a ninth opens the next.
        if (pieces.back().size() + enc.size() > kPiece && !pieces.back().empty())
            pieces.emplace_back();
        pieces.back() += enc;
        i += k;
    }
    std::string n(name);
    if (pieces.size() == 1) return n + "*=UTF-8''" + pieces[0];
    std::string out;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i) out += ";\r\n ";
        // The charset is named in the first piece only; the number in each name gives the order in
        // which they are joined.
        out += n + "*" + std::to_string(i) + "*=" + (i == 0 ? "UTF-8''" : "") + pieces[i];
    }
    return out;
}

bool plainAddress(std::string_view a) {
    if (a.empty() || a.size() > 254) return false;
    auto at = a.find('@');
    if (at == 0 || at == std::string_view::npos || at + 1 == a.size()) return false;
    // ASCII only. Without commas, semicolons and angle brackets the text cannot read as more than
    // one address in a header.
    for (unsigned char c : a)
        if (c <= 0x20 || c >= 0x7f ||
            std::string_view("<>()[]\\,;:\"").find(char(c)) != std::string_view::npos)
            return false;
    std::string_view domain = a.substr(at + 1);
    return domain.find('@') == std::string_view::npos &&
           domain.find('.') != std::string_view::npos && !domain.starts_with('.') &&
           !domain.ends_with('.');
}

std::string buildMessage(const MailMessage& m, std::chrono::system_clock::time_point date,
                         std::string_view id) {
    std::string domain = m.FromAddress.substr(m.FromAddress.rfind('@') + 1);
    // "_" is not a base64 digit, so no line of the encoded text or files can be taken for the
    // boundary.
    std::string boundary = "=_" + std::string(id);
    std::string out;
    out += "Date: " + rfcDate(date) + "\r\n";
    out += "From: " + mailbox(m.FromName, m.FromAddress) + "\r\n";
    out += "To: " + mailbox(m.ToName, m.ToAddress) + "\r\n";
    out += "Subject: " + encodedWords(m.Subject) + "\r\n";
    out += "Message-ID: <" + std::string(id) + "@" + domain + ">\r\n";
    out += "MIME-Version: 1.0\r\n";
    std::string text = base64(crlf(m.Text), 76) + "\r\n";
    const char* textHead =
        "Content-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: base64\r\n\r\n";
    // textHead ends with the blank line that closes the headers, so here it completes the
    // message's own; below, the same string heads the first part.
    if (m.Attachments.empty()) return out + textHead + text;
    out += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n";
    out += "--" + boundary + "\r\n" + textHead + text;
    for (const auto& a : m.Attachments) {
        out += "--" + boundary + "\r\n";
        // The encoded word in name= is for readers older than RFC 2231; it is not what the
        // standard asks for inside a parameter, and readers that know filename* take that.
        out += "Content-Type: " + a.Type + ";\r\n name=\"" + words(a.Name, "\r\n ") + "\"\r\n";
        out += "Content-Disposition: attachment;\r\n " + extendedParam("filename", a.Name) + "\r\n";
        out += "Content-Transfer-Encoding: base64\r\n\r\n";
        out += base64(a.Bytes, 76) + "\r\n";
    }
    out += "--" + boundary + "--\r\n";
    return out;
}
