#pragma once
// Mail: the account the host sends through, the message it builds (a short text and a PDF made
// from a printout), the jobs that send one message or a whole list on a thread of their own while
// the page polls, and the log of what went to whom.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api.h"
#include "failure.h"
#include "platform.h"

// The account as stored in configDir()/mail.json, readable by the user alone; the password only
// in the form platform::protectSecret gave it.
struct MailAccount {
    std::string Server;
    long long Port = 587;
    std::string Security = "starttls";  // "starttls", or "tls" from the first byte
    std::string User;
    std::string Password;  // in the clear, in memory only
    std::string FromName;
    std::string FromAddress;
    std::string CaFile;        // an extra authority the server's certificate may chain to
    long long PauseMs = 2000;  // between two messages of a list
};

std::optional<MailAccount> loadMailAccount();

// One attachment and the message around it, as the host writes it: CRLF line ends, the subject and
// the names as RFC 2047 encoded words, the file name also as RFC 2231 filename*, the text and the
// file in base64 at 76 columns.
struct MailAttachment {
    std::string Name;  // UTF-8, the extension included
    std::string Type;  // e.g. "application/pdf"
    std::string Bytes;
};
struct MailMessage {
    std::string FromName, FromAddress;
    std::string ToName, ToAddress;
    std::string Subject;
    std::string Text;
    std::vector<MailAttachment> Attachments;
};
// `date` is the moment the Date header names; `id` goes into Message-ID and the boundary.
std::string buildMessage(const MailMessage& m, std::chrono::system_clock::time_point date,
                         std::string_view id);

// Pieces of the message, for the platform's own client and for the tests.
std::string base64(std::string_view bytes, std::size_t columns = 0);  // 0: one line
// "=?UTF-8?B?...?=" words for a header's text, each at most 75 characters, whole characters in
// each, joined by CRLF and a space; plain ASCII text without "=?" stays as it is.
std::string encodedWords(std::string_view utf8);
// The RFC 2231 value of a parameter: `name*=UTF-8''...` or, when long, `name*0*=...; name*1*=...`.
std::string extendedParam(std::string_view name, std::string_view utf8);
// Whether an address is one the message and the server's commands can carry: local@domain, no
// white space, no control characters, no <>, () or quotes.
bool plainAddress(std::string_view address);

// What the user reads of a failed send.
std::string mailFaultText(platform::MailFault fault);

Outcome mailAccountRoute(const Request&);
Outcome mailTestRoute(const Request&);
Outcome mailSendRoute(const Request&);
Outcome mailBulkRoute(const Request&);
Outcome mailJobRoute(const Request&);
Outcome mailLogRoute(const Request&);
