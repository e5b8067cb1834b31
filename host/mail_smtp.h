#pragma once
// The SMTP dialogue for a platform without a mail library of its own: the commands, the replies
// read line by line, and the message sent with its dots doubled. The platform gives the
// connection and its TLS.

#include <string>
#include <string_view>
#include <vector>

#include "platform.h"

// A connection to the server, in the clear until startTls.
class SmtpChannel {
public:
    virtual ~SmtpChannel() = default;
    // False when the bytes could not all be sent.
    virtual bool send(std::string_view bytes) = 0;
    // Appends what has come; false when nothing came before the deadline or the server closed.
    virtual bool receive(std::string& into) = 0;
    // The TLS handshake over the connection, its certificate checked.
    virtual platform::MailResult startTls() = 0;
};

// The message's lines with a dot at their start doubled, every line ending in CRLF, and the
// closing line of a single dot.
std::string smtpData(std::string_view message);

// The whole dialogue after the connection is made (and, with implicitTls, its TLS): EHLO,
// STARTTLS unless implicitTls, EHLO again, AUTH PLAIN (else LOGIN) when a user is given, MAIL
// FROM, RCPT TO for each, DATA, QUIT.
platform::MailResult smtpDialogue(SmtpChannel& ch, bool implicitTls, const std::string& user,
                                  const std::string& password, const std::string& from,
                                  const std::vector<std::string>& to, std::string_view message);
