// The SMTP dialogue, over whatever connection the platform gives.

#include "mail_smtp.h"

#include <algorithm>

#include "mail.h"

namespace {

using platform::MailFault;
using platform::MailResult;

// Carries one mail message to a server as an exchange of SMTP commands and replies. Bytes from the
// channel gather in a buffer that Dialogue keeps between calls, and each command takes its whole
// reply before the next one goes out. smtpDialogue walks the steps in a fixed order and stops at
// the first unexpected code, which becomes a fault with the step's name. The login comes after
// TLS: either the caller has set it up already, or STARTTLS does so first.
struct Reply {
    int code = 0;  // 0: none came
    std::string text;
};

class Dialogue {
public:
    explicit Dialogue(SmtpChannel& ch) : ch_(ch) {}

    // One reply, all its lines ("250-..." up to "250 ...").
    Reply read() {
        Reply r;
        for (;;) {
            auto nl = buf_.find("\r\n");
            while (nl == std::string::npos) {
                // One receive may bring half a line or several lines, so more is asked for until a
                // CRLF is in the buffer. What follows that CRLF stays in buf_ for the next line or
                // the next read.
                if (!ch_.receive(buf_)) return {};
                nl = buf_.find("\r\n");
            }
            std::string line = buf_.substr(0, nl);
            buf_.erase(0, nl + 2);
            // Too short to hold a three-digit code: the whole reply counts as missing, along with
            // any lines gathered before.
            if (line.size() < 3) return {};
            r.text += line + "\n";
            // "250-SIZE" goes on, while "250 OK" or a bare "250" ends the reply. The code comes
            // from this last line; letters in its place give 0, which callers treat as no reply.
            if (line.size() == 3 || line[3] == ' ') {
                r.code = std::atoi(line.substr(0, 3).c_str());
                return r;
            }
        }
    }

    Reply command(const std::string& line) {
        if (!ch_.send(line + "\r\n")) return {};
        return read();
    }

    // Anything beyond a reply that came, read after STARTTLS, would have come in the clear.
    bool nothingWaiting() const { return buf_.empty(); }

private:
    SmtpChannel& ch_;
    std::string buf_;
};

// Code 0 overrides the fault the caller chose, so a connection lost during MAIL is reported as
// Reach and not as a refusal.
MailResult failed(MailFault f, const Reply& r, const char* step) {
    return {r.code == 0 ? MailFault::Reach : f,
            std::string(step) + ": " + (r.code ? r.text : "no reply")};
}

// The server's 4xx is its own passing trouble; 5xx refuses this message.
MailFault refusal(const Reply& r) { return r.code >= 500 ? MailFault::Refused : MailFault::Other; }

// Whether the EHLO reply names an extension (STARTTLS), or with `mechanism` a login mechanism of
// its AUTH line, as a whole word.
bool offers(const Reply& ehlo, std::string_view what, bool mechanism = false) {
    std::string t = ehlo.text;
    // The reply is compared in capitals, so `what` has to be given in capitals too.
    for (auto& c : t) c = char(std::toupper(static_cast<unsigned char>(c)));
    std::size_t start = 0;
    while (start < t.size()) {
        std::size_t end = t.find('\n', start);
        if (end == std::string::npos) end = t.size();
        // "250-WORD args" or "250 WORD args"; AUTH=... is an old spelling of the same line.
        std::string line = t.substr(std::min(start + 4, end), end - std::min(start + 4, end));
        for (auto& c : line)
            if (c == '=') c = ' ';
        std::vector<std::string> words;
        for (std::size_t i = 0; i < line.size();) {
            std::size_t j = line.find(' ', i);
            if (j == std::string::npos) j = line.size();
            if (j > i) words.push_back(line.substr(i, j - i));
            i = j + 1;
        }
        if (!words.empty()) {
            // An extension counts only as the first word of its line; the same word among another
            // extension's arguments does not match.
            if (!mechanism && words[0] == what) return true;
            if (mechanism && words[0] == "AUTH")
                for (std::size_t k = 1; k < words.size(); ++k)
                    if (words[k] == what) return true;
        }
        start = end + 1;
    }
    return false;
}

}  // namespace

// Works byte by byte, with lineStart telling whether the next byte opens a line: "a\n.b" becomes
// "a\r\n..b\r\n.\r\n".
std::string smtpData(std::string_view message) {
    std::string out;
    out.reserve(message.size() + message.size() / 64 + 8);
    bool lineStart = true;
    for (std::size_t i = 0; i < message.size(); ++i) {
        char c = message[i];
        if (lineStart && c == '.') out += '.';
        // Looks at what was written last, so an existing CRLF passes through without gaining a
        // second CR.
        if (c == '\n' && (out.empty() || out.back() != '\r')) out += '\r';
        // A CR with no LF after it becomes a full line end, so a dot that follows it is doubled as
        // well.
        if (c == '\r' && (i + 1 >= message.size() || message[i + 1] != '\n')) {
            out += "\r\n";
            lineStart = true;
            continue;
        }
        out += c;
        lineStart = c == '\n';
    }
    // An unfinished last line is closed first, because the final dot must stand on a line of its
    // own.
    if (!lineStart) out += "\r\n";
    out += ".\r\n";
    return out;
}

MailResult smtpDialogue(SmtpChannel& ch, bool implicitTls, const std::string& user,
                        const std::string& password, const std::string& from,
                        const std::vector<std::string>& to, std::string_view message) {
    Dialogue d(ch);
    Reply r = d.read();
    if (r.code != 220) return failed(MailFault::Reach, r, "greeting");
    const std::string ehlo = "EHLO localhost";
    r = d.command(ehlo);
    if (r.code != 250) return failed(MailFault::Other, r, "EHLO");
    if (!implicitTls) {
        if (!offers(r, "STARTTLS")) return {MailFault::Secure, "the server offers no STARTTLS"};
        r = d.command("STARTTLS");
        if (r.code != 220) return failed(MailFault::Secure, r, "STARTTLS");
        if (!d.nothingWaiting()) return {MailFault::Secure, "bytes in the clear after STARTTLS"};
        if (auto tls = ch.startTls(); tls.fault != MailFault::None) return tls;
        // This reply replaces the one from before TLS, so the login mechanism below is chosen from
        // what the server offers over the encrypted connection.
        r = d.command(ehlo);
        if (r.code != 250) return failed(MailFault::Other, r, "EHLO");
    }
    if (!user.empty()) {
        if (offers(r, "PLAIN", true)) {
            // The NUL bytes are built by count, since a string made from the literal "\0" would be
            // empty.
            std::string blob = std::string(1, '\0') + user + std::string(1, '\0') + password;
            r = d.command("AUTH PLAIN " + base64(blob));
        } else if (offers(r, "LOGIN", true)) {
            r = d.command("AUTH LOGIN");
            // Each part goes out only after a 334; any other code skips the rest and is judged by
            // the 235 check below.
            if (r.code == 334) r = d.command(base64(user));
            if (r.code == 334) r = d.command(base64(password));
        } else {
            return {MailFault::Auth, "the server offers neither PLAIN nor LOGIN"};
        }
        if (r.code != 235)
            return failed(r.code == 535 || r.code >= 500 ? MailFault::Auth : MailFault::Other, r,
                          "AUTH");
    }
    r = d.command("MAIL FROM:<" + from + ">");
    if (r.code != 250) return failed(refusal(r), r, "MAIL");
    for (const auto& a : to) {
        r = d.command("RCPT TO:<" + a + ">");
        // 251 also accepts the recipient, with forwarding. One refused address ends the dialogue
        // before DATA, so the message goes to nobody.
        if (r.code != 250 && r.code != 251) return failed(refusal(r), r, "RCPT");
    }
    r = d.command("DATA");
    if (r.code != 354) return failed(refusal(r), r, "DATA");
    if (!ch.send(smtpData(message))) return {MailFault::Other, "the connection broke during DATA"};
    r = d.read();
    if (r.code != 250) return failed(refusal(r), r, "end of DATA");
    // The server has already taken the message, so a failed QUIT must not turn the result into an
    // error.
    static_cast<void>(d.command("QUIT"));
    return {};
}
