// Mail on Windows: the SMTP dialogue (mail_smtp.cpp) over Winsock, with TLS from the system's own
// SChannel through SSPI, the server's certificate checked by the system or, against an authority
// the user names, by the certificate chain functions; and the password sealed with the user's data
// protection. secur32 and crypt32 are loaded from the system folder on first use, as the other
// system libraries are; the few types and functions needed are declared here as the system
// documents them.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>

#include "mail_smtp.h"
#include "platform.h"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// ---- the system's declarations ----

struct SecHandleT {
    // Zero until the system fills it; Connection tracks in its own flags whether a handle is live
    // and must be released.
    ULONG_PTR lower = 0, upper = 0;
};
struct SecBufferT {
    // The system rewrites size and type during a call, so both are read back afterwards: a buffer
    // passed as empty can return holding data, a token or left-over input.
    unsigned long size;
    unsigned long type;
    void* data;
};
struct SecBufferDescT {
    // Set to 0 wherever a descriptor is built here; count must match the length of the array that
    // buffers points to.
    unsigned long version;
    unsigned long count;
    SecBufferT* buffers;
};
struct SchannelCredT {
    // The system reads this struct by layout, so the order and width of the fields must stay as
    // they are. startTls zeroes it and sets only version and flags, leaving protocols and
    // algorithms to the system's defaults.
    DWORD version;
    DWORD creds;
    void* certs;
    void* rootStore;
    DWORD mappers;
    void* mapperList;
    DWORD algs;
    void* algList;
    DWORD protocols;
    DWORD minStrength;
    DWORD maxStrength;
    DWORD lifespan;
    DWORD flags;
    DWORD credFormat;
};
struct StreamSizesT {
    // Filled by a query once the handshake is done. send needs header, trailer and maxMessage to
    // lay out each encrypted record.
    unsigned long header, trailer, maxMessage, buffers, blockSize;
};
struct BlobT {
    DWORD size;
    BYTE* data;
};
struct CertContextT {
    DWORD encoding;
    // The DER bytes, encodedSize long; checkAgainst compares them to tell whether the chain ends
    // in the user's own authority.
    BYTE* encoded;
    DWORD encodedSize;
    void* info;
    void* store;
};
struct TrustStatusT {
    // A set of bits, one for each problem found; 0 means none, so single problems can be masked
    // out.
    DWORD error;
    DWORD info;
};
struct ChainElementT {
    DWORD size;
    const CertContextT* cert;
    TrustStatusT trust;
};
struct SimpleChainT {
    DWORD size;
    TrustStatusT trust;
    DWORD elements;
    // Runs from the server's certificate at index 0 up to the root, so the last element is the top
    // of the chain.
    ChainElementT** element;
};
struct ChainContextT {
    DWORD size;
    TrustStatusT trust;
    DWORD chains;
    SimpleChainT** chain;
};
struct ChainParaT {
    DWORD size;
    DWORD usageType;
    DWORD usageCount;
    char** usage;
};
struct SslPolicyExtraT {
    // Like the other certificate structs with a size field that are passed in, this must hold its
    // own sizeof before the call, as the system uses it to tell which layout it was given.
    DWORD size;
    DWORD authType;
    DWORD checks;
    wchar_t* serverName;
};
struct PolicyParaT {
    DWORD size;
    DWORD flags;
    void* extra;
};
struct PolicyStatusT {
    DWORD size;
    // The verdict of the policy check, separate from the function's return value; see
    // checkAgainst.
    DWORD error;
    LONG chainIndex;
    LONG elementIndex;
    void* extra;
};

using Status = LONG;
// Status is signed: failures have the top bit set and are negative, while notices such as
// kContinue are positive. Comparing with kOk alone would therefore take a notice for a failure.
// kIncomplete needs its cast because 0x80090318 does not fit a LONG.
constexpr Status kOk = 0;
constexpr Status kContinue = 0x00090312;
constexpr Status kIncomplete = static_cast<Status>(0x80090318);
constexpr Status kExpired = 0x00090317;
constexpr Status kRenegotiate = 0x00090321;
constexpr Status kIncompleteCreds = 0x00090320;

constexpr unsigned long kBufEmpty = 0, kBufData = 1, kBufToken = 2, kBufExtra = 5, kBufTrailer = 6,
                        kBufHeader = 7;
constexpr unsigned long kCredOutbound = 2;
constexpr DWORD kSchannelCredVersion = 4;
// startTls picks exactly one of the two validation flags: automatic makes the handshake itself
// fail on a bad certificate, manual lets it pass and leaves the check to checkAgainst.
constexpr DWORD kNoDefaultCreds = 0x10, kManualValidation = 0x08, kAutoValidation = 0x20;
// The same set goes into the first and the later handshake calls. The output tokens come back in
// memory the system allocated, which handshake must release with freeBuffer.
constexpr unsigned long kReq = 0x4 | 0x8 | 0x10 | 0x100 | 0x4000 | 0x8000;
constexpr unsigned long kAttrStreamSizes = 4, kAttrRemoteCert = 0x53;

using AcquireCredentialsHandleFn = Status(WINAPI*)(wchar_t*, wchar_t*, unsigned long, void*, void*,
                                                   void*, void*, SecHandleT*, LARGE_INTEGER*);
using InitializeSecurityContextFn = Status(WINAPI*)(SecHandleT*, SecHandleT*, wchar_t*,
                                                    unsigned long, unsigned long, unsigned long,
                                                    SecBufferDescT*, unsigned long, SecHandleT*,
                                                    SecBufferDescT*, unsigned long*,
                                                    LARGE_INTEGER*);
using HandleFn = Status(WINAPI*)(SecHandleT*);
using FreeContextBufferFn = Status(WINAPI*)(void*);
using QueryContextAttributesFn = Status(WINAPI*)(SecHandleT*, unsigned long, void*);
using EncryptMessageFn = Status(WINAPI*)(SecHandleT*, unsigned long, SecBufferDescT*,
                                         unsigned long);
using DecryptMessageFn = Status(WINAPI*)(SecHandleT*, SecBufferDescT*, unsigned long,
                                         unsigned long*);
using ProtectFn = BOOL(WINAPI*)(BlobT*, const wchar_t*, BlobT*, void*, void*, DWORD, BlobT*);
using UnprotectFn = BOOL(WINAPI*)(BlobT*, wchar_t**, BlobT*, void*, void*, DWORD, BlobT*);
using CreateCertFn = const CertContextT*(WINAPI*)(DWORD, const BYTE*, DWORD);
using FreeCertFn = BOOL(WINAPI*)(const CertContextT*);
using OpenStoreFn = void*(WINAPI*)(const char*, DWORD, ULONG_PTR, DWORD, const void*);
using AddCertFn = BOOL(WINAPI*)(void*, const CertContextT*, DWORD, const CertContextT**);
using CloseStoreFn = BOOL(WINAPI*)(void*, DWORD);
using GetChainFn = BOOL(WINAPI*)(void*, const CertContextT*, FILETIME*, void*, ChainParaT*, DWORD,
                                 void*, const ChainContextT**);
using FreeChainFn = void(WINAPI*)(const ChainContextT*);
using VerifyPolicyFn = BOOL(WINAPI*)(const char*, const ChainContextT*, PolicyParaT*,
                                     PolicyStatusT*);

template <class F>
F systemProc(const wchar_t* dll, const char* name) {
    // Searching only the system folder keeps a library of the same name beside the program or in
    // the current directory from being loaded. The module is never released, so the returned
    // pointer stays valid for the life of the process.
    HMODULE m = LoadLibraryExW(dll, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    // A missing library and a missing function both give null, so callers test the pointer before
    // using it.
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(m ? GetProcAddress(m, name) : nullptr));
}

struct Sspi {
    AcquireCredentialsHandleFn acquire =
        systemProc<AcquireCredentialsHandleFn>(L"secur32.dll", "AcquireCredentialsHandleW");
    InitializeSecurityContextFn init =
        systemProc<InitializeSecurityContextFn>(L"secur32.dll", "InitializeSecurityContextW");
    HandleFn deleteContext = systemProc<HandleFn>(L"secur32.dll", "DeleteSecurityContext");
    HandleFn freeCredentials = systemProc<HandleFn>(L"secur32.dll", "FreeCredentialsHandle");
    FreeContextBufferFn freeBuffer =
        systemProc<FreeContextBufferFn>(L"secur32.dll", "FreeContextBuffer");
    QueryContextAttributesFn query =
        systemProc<QueryContextAttributesFn>(L"secur32.dll", "QueryContextAttributesW");
    EncryptMessageFn encrypt = systemProc<EncryptMessageFn>(L"secur32.dll", "EncryptMessage");
    DecryptMessageFn decrypt = systemProc<DecryptMessageFn>(L"secur32.dll", "DecryptMessage");
    // startTls asks this before anything else. The Connection destructor can skip the test,
    // because its handle flags are set only after startTls has passed it.
    bool complete() const {
        return acquire && init && deleteContext && freeCredentials && freeBuffer && query &&
               encrypt && decrypt;
    }
};
const Sspi& sspi() {
    // Resolved on the first call and then shared; the language makes the initialization of a local
    // static happen once even when threads race for it.
    static const Sspi api;
    return api;
}

struct Crypt {
    ProtectFn protect = systemProc<ProtectFn>(L"crypt32.dll", "CryptProtectData");
    UnprotectFn unprotect = systemProc<UnprotectFn>(L"crypt32.dll", "CryptUnprotectData");
    CreateCertFn createCert =
        systemProc<CreateCertFn>(L"crypt32.dll", "CertCreateCertificateContext");
    FreeCertFn freeCert = systemProc<FreeCertFn>(L"crypt32.dll", "CertFreeCertificateContext");
    OpenStoreFn openStore = systemProc<OpenStoreFn>(L"crypt32.dll", "CertOpenStore");
    AddCertFn addCert = systemProc<AddCertFn>(L"crypt32.dll", "CertAddCertificateContextToStore");
    CloseStoreFn closeStore = systemProc<CloseStoreFn>(L"crypt32.dll", "CertCloseStore");
    GetChainFn getChain = systemProc<GetChainFn>(L"crypt32.dll", "CertGetCertificateChain");
    FreeChainFn freeChain = systemProc<FreeChainFn>(L"crypt32.dll", "CertFreeCertificateChain");
    VerifyPolicyFn verifyPolicy =
        systemProc<VerifyPolicyFn>(L"crypt32.dll", "CertVerifyCertificateChainPolicy");
    // Covers only the certificate functions. protect and unprotect are left out because sealSecret
    // and openSecret each test the one they need.
    bool certs() const {
        return createCert && freeCert && openStore && addCert && closeStore && getChain &&
               freeChain && verifyPolicy;
    }
};
const Crypt& crypt() {
    static const Crypt api;
    return api;
}

std::wstring wide(std::string_view s) {
    if (s.empty()) return {};
    // The first call only measures and the second fills. The length is passed explicitly because a
    // string_view need not end in a zero, and so the count holds no terminator either.
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), nullptr, 0);
    std::wstring out(std::size_t(std::max(n, 0)), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), out.data(), n);
    return out;
}

std::string hexStatus(Status s) {
    // "0x", eight digits and the terminator take 11 bytes. kExpired, for example, prints as
    // 0x00090317.
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08lx", static_cast<unsigned long>(s));
    return buf;
}

// What a failed handshake says about the certificate: a root nobody trusts, another name, out of
// date, or not for a server.
bool certificateStatus(Status s) {
    // The cast to unsigned lets the codes be written as documented; as signed values they would be
    // negative and not match the labels.
    switch (static_cast<unsigned long>(s)) {
        case 0x80090325:  // SEC_E_UNTRUSTED_ROOT
        case 0x80090322:  // SEC_E_WRONG_PRINCIPAL
        case 0x80090328:  // SEC_E_CERT_EXPIRED
        case 0x80090327:  // SEC_E_CERT_UNKNOWN
        case 0x800B010F:  // CERT_E_CN_NO_MATCH
        case 0x800B0109:  // CERT_E_UNTRUSTEDROOT
        case 0x800B0101:  // CERT_E_EXPIRED
        case 0x800B010A:  // CERT_E_CHAINING
        case 0x800B0110:  // CERT_E_WRONG_USAGE
            return true;
    }
    return false;
}

// The DER bytes of the first certificate of a PEM file, or of a DER file as it is.
std::optional<std::string> certificateFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream ss;
    ss << in.rdbuf();
    std::string text = ss.str();
    const std::string begin = "-----BEGIN CERTIFICATE-----", end = "-----END CERTIFICATE-----";
    auto b = text.find(begin);
    // Without a PEM marker the whole content is taken as DER and not checked here; createCert in
    // checkAgainst rejects it if it is no certificate. An empty file counts as unreadable.
    if (b == std::string::npos) return text.empty() ? std::nullopt : std::optional(text);
    auto e = text.find(end, b);
    // A start marker without its end means a truncated file, which is refused rather than decoded
    // in part.
    if (e == std::string::npos) return std::nullopt;
    std::string out;
    unsigned acc = 0;
    int bits = 0;
    static constexpr std::string_view digits =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = b + begin.size(); i < e; ++i) {
        auto v = digits.find(text[i]);
        // Line breaks and the closing "=" signs are not digits and are skipped, so padding needs
        // no handling of its own.
        if (v == std::string_view::npos) continue;
        // Each digit adds 6 bits and a byte is taken from the top once 8 are there. "MI" gives 12
        // and 8: acc is 12 * 64 + 8 = 776 with 12 bits, and 776 >> 4 = 48, the byte 0x30, leaving
        // 4 bits for the next digit. Older bits shifted out of acc have already been written.
        acc = (acc << 6) | unsigned(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += char((acc >> bits) & 0xff);
        }
    }
    return out;
}

// The server's certificate against the authority in caFile (or the system's roots) and the name:
// the chain built with that authority at hand must end in it, or in a root the system trusts.
MailResult checkAgainst(const CertContextT* server, const fs::path& caFile,
                        const std::wstring& name) {
    const Crypt& c = crypt();
    if (!c.certs()) return {MailFault::Other, "the certificate functions are missing"};
    auto der = certificateFile(caFile);
    if (!der) return {MailFault::Secure, "cannot read the authority's certificate file"};
    const CertContextT* ca = c.createCert(
        1 /* X509_ASN_ENCODING */, reinterpret_cast<const BYTE*>(der->data()), DWORD(der->size()));
    if (!ca) return {MailFault::Secure, "the authority's file holds no certificate"};
    // A store in memory, so the user's authority is available for this one check and the system's
    // own stores are not changed.
    void* store = c.openStore(reinterpret_cast<const char*>(2) /* CERT_STORE_PROV_MEMORY */, 0, 0,
                              0, nullptr);
    // Starts as a failure, so any call in the condition below that fails leaves the certificate
    // refused; only a passed policy check clears it.
    MailResult result{MailFault::Certificate, "the certificate is not valid"};
    const ChainContextT* chain = nullptr;
    ChainParaT para{sizeof(ChainParaT), 0, 0, nullptr};
    if (store && c.addCert(store, ca, 4 /* CERT_STORE_ADD_ALWAYS */, nullptr) &&
        c.getChain(nullptr, server, nullptr, store, &para, 0, nullptr, &chain) && chain &&
        chain->chains > 0) {
        const SimpleChainT* simple = chain->chain[0];
        const ChainElementT* top = simple->element[simple->elements - 1];
        // Compared byte for byte, since another certificate could carry the same name as the
        // authority.
        bool ours = top->cert->encodedSize == der->size() &&
                    std::memcmp(top->cert->encoded, der->data(), der->size()) == 0;
        // An unknown root is only ours to accept; revocation is not asked about.
        constexpr DWORD kUntrustedRoot = 0x20, kRevocationUnknown = 0x40, kOffline = 0x01000000;
        // Only the listed bits are forgiven. An error of 0x60 becomes 0x20 once the revocation bit
        // is gone, and 0 only if the root is ours; an expired certificate or a bad signature keeps
        // its bit and fails.
        DWORD errors = chain->trust.error & ~(kRevocationUnknown | kOffline);
        if (ours) errors &= ~kUntrustedRoot;
        if (errors == 0) {
            // Building the chain does not compare the host name; this policy step does, through
            // serverName. It would also object to the unknown root again, so the same exception is
            // passed when the root is ours.
            SslPolicyExtraT extra{sizeof(SslPolicyExtraT), 2 /* AUTHTYPE_SERVER */,
                                  ours ? 0x100u /* SECURITY_FLAG_IGNORE_UNKNOWN_CA */ : 0u,
                                  const_cast<wchar_t*>(name.c_str())};
            PolicyParaT policy{sizeof(PolicyParaT), 0, &extra};
            PolicyStatusT status{sizeof(PolicyStatusT), 0, 0, 0, nullptr};
            // The function returns true when it could carry out the check, even if the certificate
            // failed it, so status.error must be tested as well.
            if (c.verifyPolicy(reinterpret_cast<const char*>(4) /* CERT_CHAIN_POLICY_SSL */, chain,
                               &policy, &status) &&
                status.error == 0)
                result = {};
            else
                result.detail = "policy " + hexStatus(Status(status.error));
        } else {
            result.detail = "chain " + hexStatus(Status(errors));
        }
    }
    // Released in reverse order of creation. The store keeps its own copy of the authority, so ca
    // has to be freed separately.
    if (chain) c.freeChain(chain);
    if (store) c.closeStore(store, 0);
    c.freeCert(ca);
    return result;
}

class Connection : public SmtpChannel {
public:
    // The server is kept by reference and must outlive the connection. The deadline is one fixed
    // moment shared by connecting, the handshake and the dialogue.
    Connection(const MailServer& server, Clock::time_point deadline)
        : server_(server), deadline_(deadline), name_(wide(server.host)) {}
    ~Connection() override {
        // The context goes before the credentials it was made from, and WSACleanup comes last
        // because closesocket still needs Winsock. The flags make this right after a failure at
        // any stage.
        const Sspi& s = sspi();
        if (haveContext_) s.deleteContext(&context_);
        if (haveCredentials_) s.freeCredentials(&credentials_);
        if (socket_ != INVALID_SOCKET) closesocket(socket_);
        if (started_) WSACleanup();
    }

    MailResult connect() {
        WSADATA wsa;
        if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return {MailFault::Other, "no Winsock"};
        // Set only after WSAStartup succeeds, so that the destructor's WSACleanup balances it
        // exactly.
        started_ = true;
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_protocol = IPPROTO_TCP;
        addrinfo* list = nullptr;
        std::string port = std::to_string(server_.port);
        if (getaddrinfo(server_.host.c_str(), port.c_str(), &hints, &list) != 0 || !list)
            return {MailFault::Reach, "the name is not known"};
        // Tries the addresses in the order given, IPv6 and IPv4 alike, and stops at the first that
        // connects.
        for (addrinfo* a = list; a && socket_ == INVALID_SOCKET; a = a->ai_next) {
            SOCKET s = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
            if (s == INVALID_SOCKET) continue;
            u_long on = 1;
            // Non-blocking during the connect, so that the wait is bounded by select and not by
            // the system's own much longer timeout.
            ioctlsocket(s, FIONBIO, &on);
            bool made = ::connect(s, a->ai_addr, int(a->ai_addrlen)) == 0;
            if (!made && WSAGetLastError() == WSAEWOULDBLOCK) {
                fd_set w, e;
                FD_ZERO(&w);
                FD_ZERO(&e);
                FD_SET(s, &w);
                // Winsock reports a failed connect in the exception set, not the write set;
                // without it a refused connection would sit out the full timeout.
                FD_SET(s, &e);
                // At most 20 seconds for each address, or less if the deadline is nearer, so one
                // dead address need not use up the whole limit.
                timeval tv = left(std::chrono::seconds(20));
                if (select(0, nullptr, &w, &e, &tv) == 1 && FD_ISSET(s, &w)) {
                    int err = 0, len = sizeof err;
                    getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len);
                    made = err == 0;
                }
            }
            if (!made) {
                closesocket(s);
                continue;
            }
            u_long off = 0;
            // Back to blocking: from here on sendRaw and receiveRaw wait with select before each
            // call.
            ioctlsocket(s, FIONBIO, &off);
            socket_ = s;
        }
        freeaddrinfo(list);
        if (socket_ == INVALID_SOCKET) return {MailFault::Reach, "no connection"};
        return {};
    }

    bool send(std::string_view bytes) override {
        if (!secure_) return sendRaw(bytes);
        const Sspi& s = sspi();
        while (!bytes.empty()) {
            // One record holds at most maxMessage bytes. If that is 16384, a message of 40000
            // bytes goes out as 16384, 16384 and 7232.
            std::size_t n = std::min<std::size_t>(bytes.size(), sizes_.maxMessage);
            // Header, text and trailer lie next to each other in one block, as encryption works in
            // place and the result can then be sent in one piece.
            std::string buf(sizes_.header + n + sizes_.trailer, '\0');
            std::memcpy(buf.data() + sizes_.header, bytes.data(), n);
            SecBufferT b[4] = {
                {sizes_.header, kBufHeader, buf.data()},
                {static_cast<unsigned long>(n), kBufData, buf.data() + sizes_.header},
                {sizes_.trailer, kBufTrailer, buf.data() + sizes_.header + n},
                {0, kBufEmpty, nullptr}};
            SecBufferDescT d{0, 4, b};
            if (s.encrypt(&context_, 0, &d, 0) != kOk) return false;
            // The sizes are read back from the buffers because encryption may use less trailer
            // than was reserved; sending the reserved length would put stray bytes between
            // records.
            if (!sendRaw(std::string_view(buf.data(), b[0].size + b[1].size + b[2].size)))
                return false;
            bytes.remove_prefix(n);
        }
        return true;
    }

    bool receive(std::string& into) override {
        if (!secure_) return receiveRaw(into);
        const Sspi& s = sspi();
        // Goes round until a record yields text. incoming_ may hold part of a record, a whole one
        // or several, so it is tried before the socket is read.
        for (;;) {
            if (!incoming_.empty()) {
                SecBufferT b[4] = {
                    {static_cast<unsigned long>(incoming_.size()), kBufData, incoming_.data()},
                    {0, kBufEmpty, nullptr},
                    {0, kBufEmpty, nullptr},
                    {0, kBufEmpty, nullptr}};
                SecBufferDescT d{0, 4, b};
                // Decrypts in place, so the data buffer that comes back points into incoming_ and
                // must be copied out before incoming_ is replaced.
                Status st = s.decrypt(&context_, &d, 0, nullptr);
                if (st == kOk || st == kRenegotiate) {
                    std::string extra;
                    bool got = false;
                    for (auto& x : b) {
                        if (x.type == kBufData && x.size) {
                            into.append(static_cast<char*>(x.data), x.size);
                            got = true;
                        }
                        // The extra bytes belong to the next record and lie at the end of the
                        // input: with 1000 bytes received and 300 extra, they start at offset 700.
                        // Dropping them would lose the start of that record.
                        if (x.type == kBufExtra && x.size)
                            extra.assign(incoming_.data() + incoming_.size() - x.size, x.size);
                    }
                    incoming_ = std::move(extra);
                    // A message after the handshake (a session ticket): the context takes it.
                    if (st == kRenegotiate && handshake(true).fault != MailFault::None)
                        return false;
                    // A record without text is no answer to the caller, so the loop goes on;
                    // otherwise the remaining records wait in incoming_ for the next call.
                    if (got) return true;
                    continue;
                }
                // The server has closed the TLS session in good order; for the caller this ends
                // the reading just as an error does.
                if (st == kExpired) return false;
                // An incomplete record leaves incoming_ as it is, and the read below appends to it
                // before the next try.
                if (st != kIncomplete) return false;
            }
            if (!receiveRaw(incoming_)) return false;
        }
    }

    MailResult startTls() override {
        const Sspi& s = sspi();
        if (!s.complete()) return {MailFault::Secure, "SChannel is missing"};
        SchannelCredT cred{};
        cred.version = kSchannelCredVersion;
        // With an authority of the user's own, the system's check would refuse it: the chain is
        // checked here once the handshake is done.
        cred.flags =
            kNoDefaultCreds | (server_.caFile.empty() ? kAutoValidation : kManualValidation);
        wchar_t package[] = L"Microsoft Unified Security Protocol Provider";
        LARGE_INTEGER expiry;
        Status st = s.acquire(nullptr, package, kCredOutbound, nullptr, &cred, nullptr, nullptr,
                              &credentials_, &expiry);
        if (st != kOk) return {MailFault::Secure, "no credentials " + hexStatus(st)};
        haveCredentials_ = true;
        if (auto r = handshake(false); r.fault != MailFault::None) return r;
        // The sizes depend on the negotiated cipher and exist only after the handshake. They must
        // be in place before secure_ is set, since from then on send and receive go through
        // encryption.
        if (s.query(&context_, kAttrStreamSizes, &sizes_) != kOk)
            return {MailFault::Secure, "no stream sizes"};
        secure_ = true;
        // With manual validation the handshake succeeds whatever certificate is shown, so this
        // check decides. It has to finish before the caller sends anything, the password above
        // all.
        if (!server_.caFile.empty()) {
            const CertContextT* cert = nullptr;
            if (s.query(&context_, kAttrRemoteCert, &cert) != kOk || !cert)
                return {MailFault::Certificate, "the server shows no certificate"};
            MailResult r = checkAgainst(cert, server_.caFile, name_);
            crypt().freeCert(cert);
            if (r.fault != MailFault::None) return r;
        }
        return {};
    }

private:
    timeval left(std::chrono::milliseconds most) const {
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
        // Never below 1 ms, so a passed deadline gives a short poll and not a negative time. With
        // 2500 ms left and a higher cap the result is 2 seconds and 500000 microseconds.
        ms = std::clamp(ms, std::chrono::milliseconds(1), most);
        return timeval{long(ms.count() / 1000), long(ms.count() % 1000 * 1000)};
    }

    bool sendRaw(std::string_view bytes) {
        while (!bytes.empty()) {
            fd_set w;
            FD_ZERO(&w);
            FD_SET(socket_, &w);
            timeval tv = left(std::chrono::hours(1));
            if (select(0, nullptr, &w, nullptr, &tv) != 1) return false;
            // send may take only part of the bytes, so the loop advances by what it reports. The
            // cap of 65536 also keeps the length within an int.
            int n =
                ::send(socket_, bytes.data(), int(std::min<std::size_t>(bytes.size(), 65536)), 0);
            if (n <= 0) return false;
            bytes.remove_prefix(std::size_t(n));
        }
        return true;
    }

    bool receiveRaw(std::string& into) {
        fd_set r;
        FD_ZERO(&r);
        FD_SET(socket_, &r);
        timeval tv = left(std::chrono::hours(1));
        // The clock is checked as well because left never reaches zero: data already waiting would
        // otherwise still be read after the deadline, and a server sending slowly could stretch
        // the limit.
        if (Clock::now() >= deadline_ || select(0, &r, nullptr, nullptr, &tv) != 1) return false;
        char buf[16384];
        int n = recv(socket_, buf, sizeof buf, 0);
        // Zero means the server closed the connection, and it is treated like an error because
        // callers always expect more bytes.
        if (n <= 0) return false;
        into.append(buf, std::size_t(n));
        return true;
    }

    // The handshake's exchange of tokens; `again` for the messages that come after it.
    MailResult handshake(bool again) {
        const Sspi& s = sspi();
        unsigned long attrs = 0;
        Status st = kContinue;
        // Only the very first call creates the context; later messages continue with the existing
        // one.
        bool first = !again && !haveContext_;
        if (first) {
            SecBufferT out{0, kBufToken, nullptr};
            SecBufferDescT outD{0, 1, &out};
            // No context and no input yet: this call creates context_ and produces the client's
            // opening message. The host name goes along for the server to pick its certificate and
            // for the system's check.
            st = s.init(&credentials_, nullptr, name_.data(), kReq, 0, 0, nullptr, 0, &context_,
                        &outD, &attrs, nullptr);
            // Recorded before any return below, so the destructor deletes the context even if
            // sending fails.
            haveContext_ = st == kOk || st == kContinue;
            if (out.data) {
                bool sent = sendRaw(std::string_view(static_cast<char*>(out.data), out.size));
                s.freeBuffer(out.data);
                if (!sent) return {MailFault::Secure, "the handshake broke"};
            }
            if (st != kContinue) return {MailFault::Secure, "handshake " + hexStatus(st)};
        }
        for (;;) {
            // Reads only when there is nothing to work on or the last try lacked bytes. Waiting
            // while whole messages are still in incoming_ could stall until the deadline, as the
            // server may have nothing more to send.
            if (incoming_.empty() || st == kIncomplete) {
                // After the handshake no further message is owed, so an empty buffer means the
                // work is done.
                if (again && incoming_.empty()) return {};
                if (!receiveRaw(incoming_)) return {MailFault::Secure, "the handshake broke"};
            }
            SecBufferT in[2] = {
                {static_cast<unsigned long>(incoming_.size()), kBufToken, incoming_.data()},
                {0, kBufEmpty, nullptr}};
            SecBufferDescT inD{0, 2, in};
            SecBufferT out[2] = {{0, kBufToken, nullptr}, {0, kBufEmpty, nullptr}};
            SecBufferDescT outD{0, 2, out};
            st = s.init(&credentials_, &context_, name_.data(), kReq, 0, 0, &inD, 0, nullptr, &outD,
                        &attrs, nullptr);
            // Nothing was consumed, so incoming_ stays whole and the next round appends to it.
            if (st == kIncomplete) continue;
            // Tokens are sent before the status is judged, because a failed handshake can still
            // produce an alert for the server. Each is freed even when it is empty or the sending
            // fails.
            for (auto& o : out) {
                if (o.type == kBufToken && o.data) {
                    bool sent = o.size == 0 ||
                                sendRaw(std::string_view(static_cast<char*>(o.data), o.size));
                    s.freeBuffer(o.data);
                    o.data = nullptr;
                    if (!sent) return {MailFault::Secure, "the handshake broke"};
                }
            }
            // Keeps only the unused tail. After the last handshake message this can already be
            // encrypted data, which receive then finds in incoming_.
            if (in[1].type == kBufExtra && in[1].size)
                incoming_.erase(0, incoming_.size() - in[1].size);
            else
                incoming_.clear();
            if (st == kOk) return {};
            if (st == kContinue || st == kIncompleteCreds) continue;
            // Separates a certificate the system refused from other handshake failures, so the
            // caller can tell the user which it was.
            if (certificateStatus(st))
                return {MailFault::Certificate, "handshake " + hexStatus(st)};
            return {MailFault::Secure, "handshake " + hexStatus(st)};
        }
    }

    const MailServer& server_;
    Clock::time_point deadline_;
    // A member and not a temporary, as the handshake calls take a writable pointer to it each
    // time.
    std::wstring name_;
    SOCKET socket_ = INVALID_SOCKET;
    bool started_ = false;
    SecHandleT credentials_, context_;
    bool haveCredentials_ = false, haveContext_ = false, secure_ = false;
    StreamSizesT sizes_{};
    std::string incoming_;  // received and not yet decrypted
};

}  // namespace

MailResult sendMail(const MailServer& server, const std::string& from,
                    const std::vector<std::string>& to, std::string_view message,
                    std::chrono::milliseconds limit) {
    // Turns the limit into a deadline for the whole sending, not for each step. The connection
    // lives on the stack, so every return below closes it.
    Connection c(server, Clock::now() + limit);
    if (auto r = c.connect(); r.fault != MailFault::None) return r;
    // With implicit TLS the handshake comes before the first SMTP line; otherwise the dialogue
    // starts in plain text and has startTls at hand through the channel.
    if (server.implicitTls) {
        if (auto r = c.startTls(); r.fault != MailFault::None) return r;
    }
    return smtpDialogue(c, server.implicitTls, server.user, server.password, from, to, message);
}

std::optional<std::string> sealSecret(std::string_view plain) {
    const Crypt& c = crypt();
    if (!c.protect) return std::nullopt;
    BlobT in{DWORD(plain.size()), reinterpret_cast<BYTE*>(const_cast<char*>(plain.data()))};
    BlobT out{0, nullptr};
    // The system derives the key from the user's logon, so no key is kept here. With prompts
    // forbidden the call fails instead of showing a window.
    if (!c.protect(&in, L"Sorvel mail", nullptr, nullptr, nullptr, 1 /* UI_FORBIDDEN */, &out))
        return std::nullopt;
    // The result is binary and may contain zero bytes, so it is copied by length; the system's
    // buffer is then released with LocalFree.
    std::string sealed(reinterpret_cast<char*>(out.data), out.size);
    LocalFree(out.data);
    return sealed;
}

std::optional<std::string> openSecret(std::string_view sealed) {
    const Crypt& c = crypt();
    if (!c.unprotect) return std::nullopt;
    BlobT in{DWORD(sealed.size()), reinterpret_cast<BYTE*>(const_cast<char*>(sealed.data()))};
    BlobT out{0, nullptr};
    // Fails for data sealed by another user or altered since, as the system checks its integrity;
    // the caller gets no value rather than garbage.
    if (!c.unprotect(&in, nullptr, nullptr, nullptr, nullptr, 1, &out)) return std::nullopt;
    std::string plain(reinterpret_cast<char*>(out.data), out.size);
    LocalFree(out.data);
    return plain;
}

}  // namespace platform
