// The SMTP dialogue, over whatever connection the platform gives.

#include "mail_smtp.h"

#include "mail.h"

namespace {

using platform::MailFault;
using platform::MailResult;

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
                if (!ch_.receive(buf_)) return {};
                nl = buf_.find("\r\n");
            }
            std::string line = buf_.substr(0, nl);
            buf_.erase(0, nl + 2);
            if (line.size() < 3) return {};
            r.text += line + "\n";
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

MailResult failed(MailFault f, const Reply& r, const char* step) {
    return {r.code == 0 ? MailFault::Reach : f,
            std::string(step) + ": " + (r.code ? r.text : "no reply")};
}

// The server's 4xx is its own passing trouble; 5xx refuses this message.
MailFault refusal(const Reply& r) { return r.code >= 500 ? MailFault::Refused : MailFault::Other; }

bool offers(const Reply& ehlo, std::string_view what) {
    std::string t = ehlo.text;
    for (auto& c : t) c = char(std::toupper(static_cast<unsigned char>(c)));
    return t.find(std::string(what)) != std::string::npos;
}

}  // namespace

std::string smtpData(std::string_view message) {
    std::string out;
    out.reserve(message.size() + message.size() / 64 + 8);
    bool lineStart = true;
    for (std::size_t i = 0; i < message.size(); ++i) {
        char c = message[i];
        if (lineStart && c == '.') out += '.';
        if (c == '\n' && (out.empty() || out.back() != '\r')) out += '\r';
        if (c == '\r' && (i + 1 >= message.size() || message[i + 1] != '\n')) {
            out += "\r\n";
            lineStart = true;
            continue;
        }
        out += c;
        lineStart = c == '\n';
    }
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
        r = d.command(ehlo);
        if (r.code != 250) return failed(MailFault::Other, r, "EHLO");
    }
    if (!user.empty()) {
        if (offers(r, " PLAIN") || offers(r, "=PLAIN")) {
            std::string blob = std::string(1, '\0') + user + std::string(1, '\0') + password;
            r = d.command("AUTH PLAIN " + base64(blob));
        } else if (offers(r, "LOGIN")) {
            r = d.command("AUTH LOGIN");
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
        if (r.code != 250 && r.code != 251) return failed(refusal(r), r, "RCPT");
    }
    r = d.command("DATA");
    if (r.code != 354) return failed(refusal(r), r, "DATA");
    if (!ch.send(smtpData(message))) return {MailFault::Other, "the connection broke during DATA"};
    r = d.read();
    if (r.code != 250) return failed(refusal(r), r, "end of DATA");
    static_cast<void>(d.command("QUIT"));
    return {};
}
