// SPDX-FileCopyrightText: 2026 Ferry developers
//
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "imapconnection_p.h"

#include <tarni18n.h>

#include <libetpan/libetpan.h>

#include <gnutls/gnutls.h>
#include <gnutls/x509.h>

#include <QElapsedTimer>
#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <pthread.h>

namespace Cellar {

namespace {

// Codes by which a server asks a client to come back later (RFC 5530).
bool isThrottleCode(const QByteArray& code)
{
    return code == "LIMIT" || code == "INUSE" || code == "UNAVAILABLE";
}

// Gives an empty array for a null pointer, so callers can compare or test the result without a
// check of their own. Codes and capability names go through here because they are matched against
// literals in capitals: "inuse" from a server is still found as "INUSE".
QByteArray upper(const char* text)
{
    return text ? QByteArray(text).toUpper() : QByteArray();
}

// The library keeps one flag about selecting the mailbox apart from the list of the others; both
// are merged into one set. Each entry is in lower case with its backslash, so a caller looks for
// "\\noselect" however the server spelt it. Without flags the set is empty.
QSet<QByteArray> attributesOf(const mailimap_mbx_list_flags* flags)
{
    QSet<QByteArray> attributes;
    if (!flags) {
        return attributes;
    }
    if (flags->mbf_type == MAILIMAP_MBX_LIST_FLAGS_SFLAG) {
        switch (flags->mbf_sflag) {
        case MAILIMAP_MBX_LIST_SFLAG_NOSELECT:
            attributes.insert("\\noselect");
            break;
        case MAILIMAP_MBX_LIST_SFLAG_MARKED:
            attributes.insert("\\marked");
            break;
        case MAILIMAP_MBX_LIST_SFLAG_UNMARKED:
            attributes.insert("\\unmarked");
            break;
        default:
            break;
        }
    }
    for (clistiter* it = flags->mbf_oflags ? clist_begin(flags->mbf_oflags) : nullptr; it; it = clist_next(it)) {
        const auto* oflag = static_cast<const mailimap_mbx_list_oflag*>(clist_content(it));
        if (oflag->of_type == MAILIMAP_MBX_LIST_OFLAG_NOINFERIORS) {
            attributes.insert("\\noinferiors");
        } else if (oflag->of_flag_ext) {
            // Both "Sent" and "\Sent" end up as "\sent", which keeps one spelling per attribute in
            // the set.
            QByteArray name = QByteArray(oflag->of_flag_ext).toLower();
            if (!name.startsWith('\\')) {
                name.prepend('\\');
            }
            attributes.insert(name);
        }
    }
    return attributes;
}

// The spelling a flag has on the wire: a keyword as the server gave it, an extension with its
// backslash put back in front. A null flag, or a type not handled here, gives an empty array. The
// case is kept; select() lowers it for its set, while fetch() passes it on as it is.
QByteArray flagText(const mailimap_flag* flag)
{
    if (!flag) {
        return QByteArray();
    }
    switch (flag->fl_type) {
    case MAILIMAP_FLAG_ANSWERED:
        return QByteArrayLiteral("\\Answered");
    case MAILIMAP_FLAG_FLAGGED:
        return QByteArrayLiteral("\\Flagged");
    case MAILIMAP_FLAG_DELETED:
        return QByteArrayLiteral("\\Deleted");
    case MAILIMAP_FLAG_SEEN:
        return QByteArrayLiteral("\\Seen");
    case MAILIMAP_FLAG_DRAFT:
        return QByteArrayLiteral("\\Draft");
    case MAILIMAP_FLAG_KEYWORD:
        return QByteArray(flag->fl_data.fl_keyword);
    case MAILIMAP_FLAG_EXTENSION:
        return QByteArray("\\") + flag->fl_data.fl_extension;
    default:
        break;
    }
    return QByteArray();
}

// A mailbox name as an IMAP quoted string. The names sent are those the store built
// (modified UTF-7, no control characters) or those the server listed.
QByteArray quoted(const QByteArray& name)
{
    QByteArray out;
    out.reserve(name.size() + 2);
    out += '"';
    for (const char c : name) {
        // Inside a quoted string only these two characters need a backslash before them: a"b goes
        // out as "a\"b". The reserve above counts just the two enclosing quotes, and the array
        // grows for any escape.
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    out += '"';
    return out;
}

// An IMAP date-time, in UTC: "05-Mar-2024 14:03:09 +0000".
QByteArray dateTimeText(const QDateTime& when)
{
    // The English month names belong to the IMAP syntax, so they are written out here and do not
    // follow the user's locale.
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Turning the time to UTC first is what makes the fixed "+0000" below true. The day, month and
    // year must come from the converted value too: 00:30 on 1 March 2024 at +01:00 goes out as
    // 29-Feb-2024 23:30:00 +0000.
    const QDateTime utc = when.toUTC();
    const QDate date = utc.date();
    const QTime time = utc.time();
    return QString::asprintf("\"%02d-%s-%04d %02d:%02d:%02d +0000\"", date.day(), months[date.month() - 1],
                                date.year(), time.hour(), time.minute(), time.second())
        .toLatin1();
}

// These three deleters let a std::unique_ptr hold what the library allocated. Each kind of answer
// has its own function that frees the list together with its elements, so one must not be used for
// another; a plain clist_free() would leave the elements behind.
struct ListFree {
    void operator()(clist* list) const { mailimap_list_result_free(list); }
};
struct FetchFree {
    void operator()(clist* list) const { mailimap_fetch_list_free(list); }
};
struct ResponseFree {
    void operator()(mailimap_response* response) const { mailimap_response_free(response); }
};

// Called back by the library while it sets up TLS, for a direct TLS connection as well as for
// STARTTLS. `data` is the address of Private::host as open() passed it, so that array has to stay
// alive and unchanged during the call.
void setServerName(mailstream_ssl_context* context, void* data)
{
    // The name the server's certificate is chosen by (SNI); an address has none.
    auto* host = static_cast<QByteArray*>(data);
    mailstream_ssl_set_server_name(context, host->data());
}

// A stop asked for with Ctrl-C is taken between messages, never in the middle of a
// command: while one runs, the stop signals wait, so that the library's waits on the
// network (which a signal would break off) are not cut short.
class HeldSignals
{
public:
    // Blocks the two signals for the calling thread and remembers the mask it found. A signal that
    // comes meanwhile stays pending and is delivered once the mask allows it again.
    HeldSignals()
    {
        sigset_t stops;
        sigemptyset(&stops);
        sigaddset(&stops, SIGINT);
        sigaddset(&stops, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &stops, &mBefore);
    }
    // Puts the remembered mask back instead of unblocking the two signals, because these objects
    // nest: open() holds one while readNamespace() calls list(), which makes another. The inner
    // one restores a mask in which the signals are still blocked, so they stay held until the
    // outer one goes.
    ~HeldSignals() { pthread_sigmask(SIG_SETMASK, &mBefore, nullptr); }
    // A copy would restore the same mask a second time, at a moment nobody chose, so copying is
    // ruled out.
    HeldSignals(const HeldSignals&) = delete;
    HeldSignals& operator=(const HeldSignals&) = delete;

private:
    sigset_t mBefore;
};

} // namespace

class ImapConnection::Private
{
public:
    // Frees the session without a word to the server. In the normal course ~ImapConnection() has
    // run logout() first, which leaves the pointer null, and nothing remains to be done here.
    ~Private()
    {
        if (imap) {
            mailimap_free(imap);
        }
    }
    mailimap* imap = nullptr;
    // The host as UTF-8 bytes, kept for the life of the connection because the library wants a C
    // string, setServerName() gets a pointer to it, and the certificate is checked against it.
    QByteArray host;
    QElapsedTimer clock; // since the command in hand began
};

// Nothing touches the network here; that begins with open().
ImapConnection::ImapConnection(const ImapSettings& settings)
    : d(std::make_unique<Private>())
    , mSettings(settings)
{
    d->host = settings.host.toUtf8();
}

ImapConnection::~ImapConnection()
{
    logout();
}

// Records why a request failed and returns false, so that callers can write "return fail(...)". A
// lost connection, or an answer that could not be parsed, also ends the session: after a parse
// error nobody knows where in the stream the next answer starts. A refusal or a throttle leaves it
// open, as the server answered in good order. For the remaining kinds the caller sees to mOpen
// itself.
bool ImapConnection::fail(Failure failure, const QString& text, const QByteArray& code)
{
    mFailure = failure;
    mError = text;
    mErrorCode = code;
    if (failure == Failure::Lost || failure == Failure::Protocol) {
        mOpen = false;
        mAppending = false;
    }
    return false;
}

// Turns a return code of the library into a Failure and a sentence for the user. Stream errors
// become Lost, parse and memory errors Protocol, and every other code is taken as a refusal whose
// text and code are read from the session. `what` names the command in the sentence. Like fail(),
// it returns false.
bool ImapConnection::failCall(int r, const QString& what)
{
    const QString server = QStringLiteral("%1:%2").arg(mSettings.host).arg(mSettings.port);
    switch (r) {
    case MAILIMAP_ERROR_STREAM: {
        // The library reports a timeout and a broken connection with the same code, so the time
        // since the command began tells them apart. Half a second of slack is allowed: with a
        // timeout of 60 seconds, 59500 ms or more counts as no answer. This is why the clock has
        // to be started before each command.
        const bool late = d->clock.isValid() && d->clock.elapsed() >= qint64(mSettings.timeoutSeconds) * 1000 - 500;
        if (late) {
            return fail(Failure::Lost,
                        i18n("%1 did not answer %2 within %3 seconds", server, what, mSettings.timeoutSeconds));
        }
        QString text = i18n("the connection to %1 was lost during %2", server, what);
        // The parting words still unread on the stream come first; failing those, the text of the
        // last answer the library kept is shown.
        QString reason = lastWords();
        if (reason.isEmpty() && d->imap && d->imap->imap_response && *d->imap->imap_response) {
            reason = QString::fromUtf8(d->imap->imap_response);
        }
        if (!reason.isEmpty()) {
            text += QStringLiteral(" (%1)").arg(reason);
        }
        return fail(Failure::Lost, text);
    }
    case MAILIMAP_ERROR_PARSE:
        return fail(Failure::Protocol, i18n("could not read the answer of %1 to %2", server, what));
    case MAILIMAP_ERROR_MEMORY:
        return fail(Failure::Protocol, i18n("out of memory during %1", what));
    default:
        break;
    }
    QByteArray code;
    if (d->imap && d->imap->imap_response_info && d->imap->imap_response_info->rsp_atom) {
        code = upper(d->imap->imap_response_info->rsp_atom);
    }
    // A server may refuse without giving a text; the word "refused" then keeps the sentence whole.
    QString said = d->imap && d->imap->imap_response ? QString::fromUtf8(d->imap->imap_response) : QString();
    if (said.isEmpty()) {
        said = QStringLiteral("refused");
    }
    QString text = i18n("%1 refused %2: %3", server, what, said);
    if (!code.isEmpty()) {
        text += QStringLiteral(" [%1]").arg(QString::fromLatin1(code));
    }
    // The code decides whether the caller may wait and try again (Throttled) or has a final no
    // (Refused). It is also handed on by itself, since create() looks at it.
    return fail(isThrottleCode(code) ? Failure::Throttled : Failure::Refused, text, code);
}

QString ImapConnection::lastWords()
{
    // A server that hangs up says why first ("* BYE Too many connections"); a write
    // that failed on the closed connection has not read it yet. The stream's line
    // reader takes what is left, briefly.
    if (!d->imap || !d->imap->imap_stream) {
        return QString();
    }
    // One second is enough for words that have already arrived. The timeout is not put back,
    // because the caller goes on to report the connection as lost, and a new open() starts with a
    // new session and its own timeout.
    if (mailstream_low* low = mailstream_get_low(d->imap->imap_stream)) {
        mailstream_low_set_timeout(low, 1);
    }
    // Other untagged lines may stand before the BYE and are skipped. The bound of eight keeps a
    // server that goes on sending from holding this loop.
    for (int lines = 0; lines < 8; ++lines) {
        const char* line = mailimap_read_line(d->imap);
        if (!line) {
            break;
        }
        const QByteArray text = QByteArray(line).trimmed();
        // The six characters of "* BYE " are cut off, so "* BYE Too many connections" yields "Too
        // many connections".
        if (text.startsWith("* BYE ")) {
            return QString::fromUtf8(text.mid(6));
        }
    }
    return QString();
}

// Goes from nothing to a session that is logged in: connect, get TLS, check the certificate, log
// in, then learn the capabilities and the namespace. The order matters, as the password is sent
// only after the steps about TLS have passed. It may be called again after a failure, since it
// begins by dropping the earlier session and clearing the recorded error.
bool ImapConnection::open()
{
    const HeldSignals held;
    logout();
    mFailure = Failure::None;
    mError.clear();
    mErrorCode.clear();
    d->imap = mailimap_new(0, nullptr);
    if (!d->imap) {
        return fail(Failure::Connect, i18n("out of memory"));
    }
    mailimap_set_timeout(d->imap, time_t(mSettings.timeoutSeconds));
    const QString server = QStringLiteral("%1:%2").arg(mSettings.host).arg(mSettings.port);
    d->clock.start();
    // Cleared so that a value found after a failed connect comes from this attempt and not from
    // some earlier call. It is copied right afterwards, before the calls that build the message
    // can change it.
    errno = 0;
    int r = mSettings.implicitTls ? mailimap_ssl_connect_with_callback(d->imap, d->host.constData(), mSettings.port,
                                                                       setServerName, &d->host)
                                  : mailimap_socket_connect(d->imap, d->host.constData(), mSettings.port);
    const int connectErrno = errno;
    // A connect that worked returns one of these two codes, depending on the server's greeting,
    // and not MAILIMAP_NO_ERROR; a test for the latter would take every good connection for a
    // failure.
    if (r != MAILIMAP_NO_ERROR_AUTHENTICATED && r != MAILIMAP_NO_ERROR_NON_AUTHENTICATED) {
        QString why;
        if (r == MAILIMAP_ERROR_SSL) {
            why = i18n("the TLS handshake failed");
        } else if (r == MAILIMAP_ERROR_DONT_ACCEPT_CONNECTION) {
            // The more telling causes are tried first. The system's error text comes last, because
            // errno may be set by some side step even when the library or the clock gives a better
            // reason; if nothing is known, the message names only the server.
            why = i18n("the server turned the connection away");
        } else if (d->clock.elapsed() >= qint64(mSettings.timeoutSeconds) * 1000 - 500) {
            why = i18n("no answer within %1 seconds", mSettings.timeoutSeconds);
        } else if (connectErrno != 0) {
            why = QString::fromLocal8Bit(std::strerror(connectErrno));
        }
        return fail(Failure::Connect,
                    why.isEmpty() ? i18n("could not connect to %1", server)
                                  : i18nc("a server that could not be reached, and why", "could not connect to %1: %2",
                                          server, why));
    }
    // Set before the certificate is looked at, so the branches below that give up have to clear it
    // again. verifyCertificate() does this itself.
    mOpen = true;
    if (mSettings.implicitTls) {
        if (!verifyCertificate()) {
            return false;
        }
    } else {
        // On a plain connection the capabilities are needed now, just to learn whether STARTTLS is
        // offered. They are read once more after the login.
        if (!readCapabilities()) {
            return false;
        }
        if (hasCapability("STARTTLS")) {
            d->clock.start();
            r = mailimap_socket_starttls_with_callback(d->imap, setServerName, &d->host);
            if (r != MAILIMAP_NO_ERROR) {
                return failCall(r, QStringLiteral("STARTTLS"));
            }
            // With STARTTLS the certificate is known only after the handshake, so the check stands
            // here; it has to pass before the login below.
            if (!verifyCertificate()) {
                return false;
            }
        } else if (!mSettings.insecure) {
            // fail() does not close the session for this kind of failure, so it is closed here,
            // before a password has been sent. With the insecure setting this branch is passed
            // over and the login goes out without TLS.
            mOpen = false;
            return fail(Failure::Plaintext,
                        i18n("%1 offers no TLS (no STARTTLS): the password would cross the network in plain "
                             "text; use imaps://, or --insecure to log in all the same", server));
        }
    }

    d->clock.start();
    const QByteArray user = mSettings.user.toUtf8();
    r = mailimap_login(d->imap, user.constData(), mSettings.password.constData());
    if (r != MAILIMAP_NO_ERROR) {
        // Called first to sort the failure. Only when the server itself said no is it renamed to
        // Login and given a sentence of its own; a lost connection or an unreadable answer keeps
        // its kind, so a caller can tell a wrong password from a network fault. The server's code
        // stays in mErrorCode.
        failCall(r, i18n("the login"));
        if (mFailure == Failure::Refused || mFailure == Failure::Throttled) {
            // The server's words, but never what was sent.
            QString said = d->imap->imap_response ? QString::fromUtf8(d->imap->imap_response) : QString();
            mFailure = Failure::Login;
            mError = i18n("%1 refused the login of %2: %3", server, mSettings.user,
                          said.isEmpty() ? i18nc("what a server said when it refused a login without a reason", "refused")
                                         : said);
        }
        // A refusal alone would leave the session marked open, but without a login no other
        // request here can be served.
        mOpen = false;
        return false;
    }
    // Servers often announce more once the user is known, so the set read before the login, if
    // any, is replaced. readNamespace() depends on the new one, which fixes the order of the two
    // calls.
    if (!readCapabilities() || !readNamespace()) {
        return false;
    }
    return true;
}

// Checks the chain the server showed against the CA file of the settings or, without one, the
// system's authorities, and checks that the first certificate is made out to the host. Each way of
// failing clears mOpen and reports Certificate. With the insecure setting nothing is looked at and
// the answer is true.
bool ImapConnection::verifyCertificate()
{
    if (mSettings.insecure) {
        return true;
    }
    const QString server = QStringLiteral("%1:%2").arg(mSettings.host).arg(mSettings.port);
    carray* chain = mailstream_get_certificate_chain(d->imap->imap_stream);
    if (!chain || carray_count(chain) == 0) {
        // An empty chain is still an allocation of the library and has to be given back.
        if (chain) {
            mailstream_certificate_chain_free(chain);
        }
        mOpen = false;
        return fail(Failure::Certificate, i18n("%1 showed no certificate", server));
    }
    std::vector<gnutls_x509_crt_t> certificates;
    bool imported = true;
    for (unsigned i = 0; i < carray_count(chain); ++i) {
        const auto* der = static_cast<const MMAPString*>(carray_get(chain, i));
        gnutls_x509_crt_t certificate = nullptr;
        gnutls_datum_t datum{reinterpret_cast<unsigned char*>(der->str), unsigned(der->len)};
        if (gnutls_x509_crt_init(&certificate) < 0) {
            imported = false;
            break;
        }
        // A certificate that fails to import is released on the spot, since it never reaches the
        // vector; those imported before it are released by freeCertificates() below. One
        // unreadable certificate gives up the whole chain.
        if (gnutls_x509_crt_import(certificate, &datum, GNUTLS_X509_FMT_DER) < 0) {
            gnutls_x509_crt_deinit(certificate);
            imported = false;
            break;
        }
        certificates.push_back(certificate);
    }
    // The certificates have been parsed into GnuTLS's own objects by now, so the DER bytes can go,
    // whether or not the import succeeded.
    mailstream_certificate_chain_free(chain);
    const auto freeCertificates = [&certificates] {
        for (gnutls_x509_crt_t c : certificates) {
            gnutls_x509_crt_deinit(c);
        }
    };
    if (!imported) {
        freeCertificates();
        mOpen = false;
        return fail(Failure::Certificate, i18n("the certificate of %1 could not be read", server));
    }

    gnutls_x509_trust_list_t trust = nullptr;
    gnutls_x509_trust_list_init(&trust, 0);
    // Both loaders return how many authorities they took in, or a negative error. Zero is treated
    // as a failure too: with an empty trust list every server would be turned down for a
    // misleading reason.
    int loaded = 0;
    if (!mSettings.caFile.isEmpty()) {
        loaded = gnutls_x509_trust_list_add_trust_file(trust, QFile::encodeName(mSettings.caFile).constData(), nullptr,
                                                       GNUTLS_X509_FMT_PEM, 0, 0);
    } else {
        loaded = gnutls_x509_trust_list_add_system_trust(trust, 0, 0);
    }
    if (loaded <= 0) {
        // The second argument asks for the authorities in the list to be freed with it. The
        // server's own certificates were never put in, so they need their separate release.
        gnutls_x509_trust_list_deinit(trust, 1);
        freeCertificates();
        mOpen = false;
        return fail(Failure::Certificate,
                    mSettings.caFile.isEmpty()
                        ? i18n("no certificate authorities of the system could be read to check %1; name one "
                               "with --ca-file", server)
                        : i18n("no certificate could be read from %1", mSettings.caFile));
    }
    // Passing the host name makes GnuTLS compare it with the certificate; without it, a valid
    // certificate for any other host would pass. A size of 0 says that the name ends with a NUL,
    // which a QByteArray provides.
    gnutls_typed_vdata_st purpose[1];
    purpose[0].type = GNUTLS_DT_DNS_HOSTNAME;
    purpose[0].data = reinterpret_cast<unsigned char*>(d->host.data());
    purpose[0].size = 0;
    unsigned status = 0;
    const int verified = gnutls_x509_trust_list_verify_crt2(trust, certificates.data(), unsigned(certificates.size()),
                                                            purpose, 1, 0, &status, nullptr);
    gnutls_x509_trust_list_deinit(trust, 1);
    freeCertificates();
    // Two results have to be looked at. A negative return means the check could not be carried
    // out; a return of 0 only means that it ran, and the verdict is in the status bits, where
    // anything but 0 is a rejection. Testing the return value alone would accept a certificate
    // that was found wanting.
    if (verified < 0 || status != 0) {
        QString reason;
        gnutls_datum_t out{nullptr, 0};
        if (verified >= 0 && gnutls_certificate_verification_status_print(status, GNUTLS_CRT_X509, &out, 0) >= 0) {
            reason = QString::fromUtf8(reinterpret_cast<const char*>(out.data), int(out.size));
            // The text was allocated by GnuTLS and has been copied into the QString, so it is
            // freed with GnuTLS's own function.
            gnutls_free(out.data);
        } else {
            reason = QString::fromUtf8(gnutls_strerror(verified));
        }
        mOpen = false;
        return fail(Failure::Certificate,
                    i18n("the certificate of %1 is not to be trusted: %2 Name the authority that issued it "
                         "with --ca-file FILE.", server, reason.trimmed()));
    }
    return true;
}

// Asks for the capabilities and replaces the known set, so nothing announced before TLS or the
// login lingers. Names are kept in capitals, as hasCapability() expects; a login mechanism gets
// its prefix back and is stored as, say, "AUTH=PLAIN".
bool ImapConnection::readCapabilities()
{
    mailimap_capability_data* caps = nullptr;
    d->clock.start();
    const int r = mailimap_capability(d->imap, &caps);
    if (r != MAILIMAP_NO_ERROR) {
        return failCall(r, QStringLiteral("CAPABILITY"));
    }
    mCapabilities.clear();
    // Zero stands for no known limit. It is reset here because the new answer may no longer name
    // one.
    mAppendLimit = 0;
    for (clistiter* it = clist_begin(caps->cap_list); it; it = clist_next(it)) {
        const auto* cap = static_cast<const struct mailimap_capability*>(clist_content(it));
        if (cap->cap_type == MAILIMAP_CAPABILITY_AUTH_TYPE) {
            mCapabilities.insert("AUTH=" + upper(cap->cap_data.cap_auth_type));
            continue;
        }
        const QByteArray name = upper(cap->cap_data.cap_name);
        mCapabilities.insert(name);
        if (name.startsWith("APPENDLIMIT=")) {
            bool ok = false;
            // The prefix is 12 characters long: "APPENDLIMIT=1048576" gives 1048576. A value that
            // is not a number leaves the limit at zero.
            const quint64 limit = name.mid(12).toULongLong(&ok);
            mAppendLimit = ok ? limit : 0;
        }
    }
    mailimap_capability_data_free(caps);
    return true;
}

// Learns where the user's folders live and which character separates the levels of a name. An
// empty prefix and '/' are the starting values, and they stay when the server tells nothing
// better.
bool ImapConnection::readNamespace()
{
    mPrefix.clear();
    mSeparator = '/';
    if (hasCapability("NAMESPACE")) {
        mailimap_namespace_data* ns = nullptr;
        d->clock.start();
        const int r = mailimap_namespace(d->imap, &ns);
        if (r != MAILIMAP_NO_ERROR) {
            return failCall(r, QStringLiteral("NAMESPACE"));
        }
        if (ns && ns->ns_personal && ns->ns_personal->ns_data_list) {
            clistiter* first = clist_begin(ns->ns_personal->ns_data_list);
            if (first) {
                // A server may list several personal namespaces; the first is the one used. Where
                // folders live below INBOX, this may give the prefix "INBOX." with the separator
                // '.'.
                const auto* info = static_cast<const mailimap_namespace_info*>(clist_content(first));
                mPrefix = info->ns_prefix ? QByteArray(info->ns_prefix) : QByteArray();
                mSeparator = info->ns_delimiter;
            }
        }
        if (ns) {
            mailimap_namespace_data_free(ns);
        }
        return true;
    }
    // Without NAMESPACE, the separator is what LIST "" "" tells.
    QList<ListEntry> top;
    if (!list(QByteArray(), &top)) {
        return false;
    }
    if (!top.isEmpty()) {
        mSeparator = top.first().separator;
    }
    return true;
}

// The set holds names in capitals, so the argument is raised as well and callers may write it in
// either case.
bool ImapConnection::hasCapability(const char* name) const
{
    return mCapabilities.contains(QByteArray(name).toUpper());
}

// Both are needed: MULTIAPPEND allows several messages in one command, and LITERAL+ allows each to
// be sent without waiting for the server's go-ahead. beginAppend() refuses to start without them,
// and appendOne() chooses its route by this.
bool ImapConnection::canAppendMany() const
{
    return hasCapability("MULTIAPPEND") && hasCapability("LITERAL+");
}

// Replaces the contents of `entries` with the mailboxes that match `pattern`, which is sent
// unchanged. On a session already closed it returns false and leaves the recorded error alone, so
// the reason the session ended remains readable; the other requests here do the same.
bool ImapConnection::list(const QByteArray& pattern, QList<ListEntry>* entries)
{
    const HeldSignals held;
    entries->clear();
    if (!mOpen) {
        return false;
    }
    clist* raw = nullptr;
    d->clock.start();
    const int r = mailimap_list(d->imap, "", pattern.constData(), &raw);
    if (r != MAILIMAP_NO_ERROR) {
        return failCall(r, QStringLiteral("LIST"));
    }
    std::unique_ptr<clist, ListFree> result(raw);
    for (clistiter* it = raw ? clist_begin(raw) : nullptr; it; it = clist_next(it)) {
        const auto* mb = static_cast<const mailimap_mailbox_list*>(clist_content(it));
        entries->append(ListEntry{QByteArray(mb->mb_name), mb->mb_delimiter, attributesOf(mb->mb_flag)});
    }
    return true;
}

// True with no entries means that no special use is known, be it that the server lacks the
// extension or that it refused the command. False is kept for a closed session, a broken
// connection or an answer that could not be read, so callers need not treat a modest server as a
// failure.
bool ImapConnection::listSpecialUse(QList<ListEntry>* entries)
{
    const HeldSignals held;
    entries->clear();
    if (!mOpen) {
        return false;
    }
    if (!hasCapability("SPECIAL-USE")) {
        return true;
    }
    // libetpan has no LIST with selection options; its own command sender takes the
    // line, and its parser keeps the untagged LIST answers as for a plain LIST.
    d->clock.start();
    const int r = mailimap_custom_command(d->imap, "LIST (SPECIAL-USE) \"\" \"*\"");
    if (r != MAILIMAP_NO_ERROR) {
        if (r == MAILIMAP_ERROR_STREAM || r == MAILIMAP_ERROR_PARSE) {
            return failCall(r, QStringLiteral("LIST"));
        }
        return true; // a server that refuses the option: no special use known
    }
    // The list belongs to the session's response data. Taking it over and setting the session's
    // pointer to null leaves a single owner; otherwise the library would free it a second time.
    clist* raw = d->imap->imap_response_info ? d->imap->imap_response_info->rsp_mailbox_list : nullptr;
    if (raw) {
        d->imap->imap_response_info->rsp_mailbox_list = nullptr;
    }
    std::unique_ptr<clist, ListFree> result(raw);
    for (clistiter* it = raw ? clist_begin(raw) : nullptr; it; it = clist_next(it)) {
        const auto* mb = static_cast<const mailimap_mailbox_list*>(clist_content(it));
        entries->append(ListEntry{QByteArray(mb->mb_name), mb->mb_delimiter, attributesOf(mb->mb_flag)});
    }
    return true;
}

// Succeeds when the mailbox is there in the end, whether this call made it or it existed before. A
// caller may therefore repeat a CREATE whose answer was lost.
bool ImapConnection::create(const QByteArray& mailbox)
{
    const HeldSignals held;
    if (!mOpen) {
        return false;
    }
    d->clock.start();
    const int r = mailimap_create(d->imap, mailbox.constData());
    if (r == MAILIMAP_NO_ERROR) {
        return true;
    }
    failCall(r, QStringLiteral("CREATE %1").arg(QString::fromLatin1(mailbox)));
    // Only a plain refusal can mean that the mailbox exists. A throttle, a lost connection or an
    // unreadable answer is passed on as it is.
    if (mFailure != Failure::Refused) {
        return false;
    }
    if (mErrorCode == "ALREADYEXISTS") {
        return true;
    }
    // Not every server says why; one that has the mailbox already has done its part.
    const Failure failure = mFailure;
    // Kept aside because the LIST that follows may fail and overwrite the recorded error with its
    // own.
    const QString text = mError;
    const QByteArray code = mErrorCode;
    QList<ListEntry> found;
    if (list(mailbox, &found) && !found.isEmpty()) {
        mFailure = Failure::None;
        return true;
    }
    // If the LIST cost the connection, its failure is the one that counts and stays recorded.
    // Otherwise the refusal of the CREATE is put back, as that is what the caller asked about.
    return mOpen ? fail(failure, text, code) : false;
}

// Asks for the message count, the next UID and the UIDVALIDITY without selecting the mailbox, so
// the one in hand stays selected for fetch(). An item the server leaves out keeps the value of a
// fresh MailboxState, and on failure `state` is not touched.
bool ImapConnection::status(const QByteArray& mailbox, MailboxState* state)
{
    const HeldSignals held;
    if (!mOpen) {
        return false;
    }
    mailimap_status_att_list* atts = mailimap_status_att_list_new_empty();
    mailimap_status_att_list_add(atts, MAILIMAP_STATUS_ATT_MESSAGES);
    mailimap_status_att_list_add(atts, MAILIMAP_STATUS_ATT_UIDNEXT);
    mailimap_status_att_list_add(atts, MAILIMAP_STATUS_ATT_UIDVALIDITY);
    mailimap_mailbox_data_status* result = nullptr;
    d->clock.start();
    const int r = mailimap_status(d->imap, mailbox.constData(), atts, &result);
    // The request list remains the caller's, so it is freed before the result is looked at and no
    // path can leak it.
    mailimap_status_att_list_free(atts);
    if (r != MAILIMAP_NO_ERROR) {
        return failCall(r, QStringLiteral("STATUS %1").arg(QString::fromLatin1(mailbox)));
    }
    *state = MailboxState();
    for (clistiter* it = result->st_info_list ? clist_begin(result->st_info_list) : nullptr; it; it = clist_next(it)) {
        const auto* info = static_cast<const mailimap_status_info*>(clist_content(it));
        switch (info->st_att) {
        case MAILIMAP_STATUS_ATT_MESSAGES:
            state->messages = info->st_value;
            break;
        case MAILIMAP_STATUS_ATT_UIDNEXT:
            state->uidNext = info->st_value;
            break;
        case MAILIMAP_STATUS_ATT_UIDVALIDITY:
            state->uidValidity = info->st_value;
            break;
        default:
            break;
        }
    }
    mailimap_mailbox_data_status_free(result);
    return true;
}

// Makes the mailbox the one that fetch(), fetchMessages() and fetchUids() work on; they take no
// name, so this has to come before them. `state` is filled from what the server says on selecting,
// and is not touched when the SELECT fails.
bool ImapConnection::select(const QByteArray& mailbox, MailboxState* state)
{
    const HeldSignals held;
    if (!mOpen) {
        return false;
    }
    d->clock.start();
    const int r = mailimap_select(d->imap, mailbox.constData());
    if (r != MAILIMAP_NO_ERROR) {
        return failCall(r, QStringLiteral("SELECT %1").arg(QString::fromLatin1(mailbox)));
    }
    *state = MailboxState();
    const mailimap_selection_info* info = d->imap->imap_selection_info;
    if (!info) {
        return true;
    }
    state->uidValidity = info->sel_uidvalidity;
    state->uidNext = info->sel_uidnext;
    state->messages = info->sel_exists;
    for (clistiter* it = info->sel_perm_flags ? clist_begin(info->sel_perm_flags) : nullptr; it; it = clist_next(it)) {
        const auto* perm = static_cast<const mailimap_flag_perm*>(clist_content(it));
        // This is the "\*" among the permanent flags, by which a server says that clients may make
        // up new keywords. It is no flag itself and so is kept as a boolean beside the set.
        if (perm->fl_type == MAILIMAP_FLAG_PERM_ALL) {
            state->anyKeyword = true;
        } else {
            // Lowered because IMAP flags do not depend on case; whoever looks up a flag in this
            // set has to lower it too.
            state->permanentFlags.insert(flagText(perm->fl_flag).toLower());
        }
    }
    return true;
}

// Sends the FETCH for a closed range: 1 to 1000 asks for a thousand messages. The numbers are UIDs
// with `byUid`, else positions in the selected mailbox. It takes over `type` and frees it on
// success and failure alike, so a caller must not use it afterwards. On success the caller owns
// `result`.
bool ImapConnection::runFetch(mailimap_fetch_type* type, quint32 first, quint32 last, bool byUid, clist** result)
{
    mailimap_set* set = mailimap_set_new_interval(first, last);
    d->clock.start();
    const int r = byUid ? mailimap_uid_fetch(d->imap, set, type, result) : mailimap_fetch(d->imap, set, type, result);
    mailimap_set_free(set);
    mailimap_fetch_type_free(type);
    if (r != MAILIMAP_NO_ERROR) {
        return failCall(r, byUid ? QStringLiteral("UID FETCH") : QStringLiteral("FETCH"));
    }
    return true;
}

// Reads UID, size and header for a range of positions, and flags on request. The library reads the
// whole answer into memory before the first visit, so the range sets the memory needed. Without
// `fields` the full header is asked for, otherwise just those fields. The stop signals remain held
// while `visit` runs.
bool ImapConnection::fetch(quint32 first, quint32 last, bool withFlags, const QList<QByteArray>& fields,
                           const std::function<void(const FetchedMessage&)>& visit)
{
    const HeldSignals held;
    if (!mOpen) {
        return false;
    }
    mailimap_fetch_type* type = mailimap_fetch_type_new_fetch_att_list_empty();
    mailimap_fetch_type_new_fetch_att_list_add(type, mailimap_fetch_att_new_uid());
    mailimap_fetch_type_new_fetch_att_list_add(type, mailimap_fetch_att_new_rfc822_size());
    if (withFlags) {
        mailimap_fetch_type_new_fetch_att_list_add(type, mailimap_fetch_att_new_flags());
    }
    mailimap_section* section = nullptr;
    if (fields.isEmpty()) {
        section = mailimap_section_new_header();
    } else {
        clist* names = clist_new();
        for (const QByteArray& field : fields) {
            // Copied with strdup() because the name list becomes part of the fetch request, which
            // releases its strings with free(); the caller's arrays must not end up there.
            clist_append(names, ::strdup(field.constData()));
        }
        section = mailimap_section_new_header_fields(mailimap_header_list_new(names));
    }
    // The peek form reads without setting \Seen, so looking through a mailbox leaves its messages
    // unread.
    mailimap_fetch_type_new_fetch_att_list_add(type, mailimap_fetch_att_new_body_peek_section(section));
    clist* raw = nullptr;
    if (!runFetch(type, first, last, false, &raw)) {
        return false;
    }
    std::unique_ptr<clist, FetchFree> result(raw);
    for (clistiter* it = raw ? clist_begin(raw) : nullptr; it; it = clist_next(it)) {
        const auto* att = static_cast<const mailimap_msg_att*>(clist_content(it));
        FetchedMessage message;
        // One message arrives as a list of items in whatever order the server chose, so each is
        // recognised by its type. Flags come as a dynamic item, while UID, size and header come as
        // static ones.
        for (clistiter* a = clist_begin(att->att_list); a; a = clist_next(a)) {
            const auto* item = static_cast<const mailimap_msg_att_item*>(clist_content(a));
            if (item->att_type == MAILIMAP_MSG_ATT_ITEM_DYNAMIC && item->att_data.att_dyn
                && item->att_data.att_dyn->att_list) {
                for (clistiter* f = clist_begin(item->att_data.att_dyn->att_list); f; f = clist_next(f)) {
                    const auto* flag = static_cast<const mailimap_flag_fetch*>(clist_content(f));
                    // The library reports \Recent as a type of its own. It is left out, since the
                    // server alone sets it and it says nothing lasting about the message.
                    if (flag->fl_type == MAILIMAP_FLAG_FETCH_OTHER) {
                        message.flags.insert(flagText(flag->fl_flag));
                    }
                }
            } else if (item->att_type == MAILIMAP_MSG_ATT_ITEM_STATIC) {
                const mailimap_msg_att_static* st = item->att_data.att_static;
                switch (st->att_type) {
                case MAILIMAP_MSG_ATT_UID:
                    message.uid = st->att_data.att_uid;
                    break;
                case MAILIMAP_MSG_ATT_RFC822_SIZE:
                    message.size = st->att_data.att_rfc822_size;
                    break;
                case MAILIMAP_MSG_ATT_BODY_SECTION:
                    if (st->att_data.att_body_section && st->att_data.att_body_section->sec_body_part) {
                        // Copied by its length, because the bytes belong to the answer, which is
                        // freed when this method returns.
                        message.header = QByteArray(st->att_data.att_body_section->sec_body_part,
                                                    qsizetype(st->att_data.att_body_section->sec_length));
                    }
                    break;
                default:
                    break;
                }
            }
        }
        visit(message);
    }
    return true;
}

// Reads whole messages by position in the selected mailbox, again without setting \Seen. `data`
// points straight into the library's answer to spare a copy, so it is valid only during the call
// of `visit`. All messages of the range are in memory at once, which is why a caller should keep
// the range small.
bool ImapConnection::fetchMessages(quint32 first, quint32 last,
                                   const std::function<void(quint32 uid, const char* data, size_t size)>& visit)
{
    const HeldSignals held;
    if (!mOpen) {
        return false;
    }
    mailimap_fetch_type* type = mailimap_fetch_type_new_fetch_att_list_empty();
    mailimap_fetch_type_new_fetch_att_list_add(type, mailimap_fetch_att_new_uid());
    mailimap_fetch_type_new_fetch_att_list_add(type, mailimap_fetch_att_new_body_peek_section(mailimap_section_new(nullptr)));
    clist* raw = nullptr;
    if (!runFetch(type, first, last, false, &raw)) {
        return false;
    }
    std::unique_ptr<clist, FetchFree> result(raw);
    for (clistiter* it = raw ? clist_begin(raw) : nullptr; it; it = clist_next(it)) {
        const auto* att = static_cast<const mailimap_msg_att*>(clist_content(it));
        quint32 uid = 0;
        const char* data = nullptr;
        size_t size = 0;
        for (clistiter* a = clist_begin(att->att_list); a; a = clist_next(a)) {
            const auto* item = static_cast<const mailimap_msg_att_item*>(clist_content(a));
            if (item->att_type != MAILIMAP_MSG_ATT_ITEM_STATIC) {
                continue;
            }
            const mailimap_msg_att_static* st = item->att_data.att_static;
            if (st->att_type == MAILIMAP_MSG_ATT_UID) {
                uid = st->att_data.att_uid;
            } else if (st->att_type == MAILIMAP_MSG_ATT_BODY_SECTION && st->att_data.att_body_section) {
                data = st->att_data.att_body_section->sec_body_part;
                size = st->att_data.att_body_section->sec_length;
            }
        }
        // Zero is no valid UID, so an entry without one cannot be named later and is passed over.
        // A message with no body data is still visited, with an empty text and size 0, never with
        // a null pointer.
        if (uid != 0) {
            visit(uid, data ? data : "", data ? size : 0);
        }
    }
    return true;
}

// Asks for a range of one UID. For a UID that is gone, an IMAP server answers OK with no data: the
// method returns true and `visit` is not called. A caller therefore learns that a message exists
// from the visit, and from false only that the question could not be put.
bool ImapConnection::fetchUids(quint32 uid, const std::function<void(quint32 uid)>& visit)
{
    const HeldSignals held;
    if (!mOpen) {
        return false;
    }
    mailimap_fetch_type* type = mailimap_fetch_type_new_fetch_att_list_empty();
    mailimap_fetch_type_new_fetch_att_list_add(type, mailimap_fetch_att_new_uid());
    clist* raw = nullptr;
    if (!runFetch(type, uid, uid, true, &raw)) {
        return false;
    }
    std::unique_ptr<clist, FetchFree> result(raw);
    for (clistiter* it = raw ? clist_begin(raw) : nullptr; it; it = clist_next(it)) {
        const auto* att = static_cast<const mailimap_msg_att*>(clist_content(it));
        for (clistiter* a = clist_begin(att->att_list); a; a = clist_next(a)) {
            const auto* item = static_cast<const mailimap_msg_att_item*>(clist_content(a));
            if (item->att_type == MAILIMAP_MSG_ATT_ITEM_STATIC
                && item->att_data.att_static->att_type == MAILIMAP_MSG_ATT_UID) {
                visit(item->att_data.att_static->att_data.att_uid);
            }
        }
    }
    return true;
}

bool ImapConnection::appendOne(const QByteArray& mailbox, const AppendMessage& message, AppendResult* result)
{
    const HeldSignals held;
    *result = AppendResult();
    if (!mOpen) {
        return false;
    }
    if (canAppendMany()) {
        // Goes through the same three steps as a batch, with a single message. Each step runs only
        // if the one before it succeeded, and the error recorded is that of the step that failed.
        return beginAppend(mailbox) && appendNext(message) && endAppend(result);
    }
    // The library's own APPEND, which waits for the server's go-ahead before the message.
    mailimap_flag_list* flags = mailimap_flag_list_new_empty();
    // The library wants the system flags as types of their own; any other text becomes a keyword.
    // The comparison ignores case, so "\SEEN" is known as well.
    for (const QByteArray& flag : message.flags) {
        const QByteArray lower = flag.toLower();
        mailimap_flag* f = nullptr;
        if (lower == "\\seen") {
            f = mailimap_flag_new_seen();
        } else if (lower == "\\answered") {
            f = mailimap_flag_new_answered();
        } else if (lower == "\\flagged") {
            f = mailimap_flag_new_flagged();
        } else if (lower == "\\deleted") {
            f = mailimap_flag_new_deleted();
        } else if (lower == "\\draft") {
            f = mailimap_flag_new_draft();
        } else {
            // The flag takes over the string and frees it along with the list, hence the copy.
            f = mailimap_flag_new_flag_keyword(::strdup(flag.constData()));
        }
        mailimap_flag_list_add(flags, f);
    }
    // Left null for a message without a valid date; the server then uses the time it receives the
    // message.
    mailimap_date_time* date = nullptr;
    if (message.internalDate.isValid()) {
        const QDateTime utc = message.internalDate.toUTC();
        date = mailimap_date_time_new(utc.date().day(), utc.date().month(), utc.date().year(), utc.time().hour(),
                                      utc.time().minute(), utc.time().second(), 0);
    }
    uint32_t uidValidity = 0;
    uint32_t uid = 0;
    d->clock.start();
    // Where the library's APPEND fails on the way is not told: taken as sent.
    mAppendSent = true;
    // With UIDPLUS the answer also names the UID the message was given; otherwise the two numbers
    // remain 0.
    const int r = hasCapability("UIDPLUS")
                      ? mailimap_uidplus_append(d->imap, mailbox.constData(), flags, date, message.data, message.size,
                                                &uidValidity, &uid)
                      : mailimap_append(d->imap, mailbox.constData(), flags, date, message.data, message.size);
    mailimap_flag_list_free(flags);
    if (date) {
        mailimap_date_time_free(date);
    }
    if (r != MAILIMAP_NO_ERROR) {
        return failCall(r, QStringLiteral("APPEND"));
    }
    // The result stays empty when the server named no UID. That is still a success: the message is
    // stored, but its UID is not known.
    if (uidValidity != 0 && uid != 0) {
        result->uidValidity = uidValidity;
        result->uids = {uid};
    }
    return true;
}

// MULTIAPPEND (RFC 3502) with non-synchronising literals (LITERAL+, RFC 7888): libetpan
// sends an APPEND of one message and waits for the server's "+" before it, so the
// command is put together here from the library's own pieces. The tag comes from its
// tag counter (mailimap_send_current_tag), the words and the literal headers go out
// through its stream (mailstream_write), each message through its CR LF-making sender
// (mailstream_send_data_crlf, whose sizes mailstream_get_data_crlf_size gives), and the
// answer is read by its response parser (mailimap_read_line, mailimap_parse_response),
// which also reads the UIDs of the APPENDUID code (its UIDPLUS extension). The server
// stores every message of the command in one transaction, or none.
bool ImapConnection::beginAppend(const QByteArray& mailbox)
{
    const HeldSignals held;
    // A second start while a command is under way would write a new tag into the middle of it, so
    // it is refused before anything is sent.
    if (!mOpen || mAppending || !canAppendMany()) {
        return false;
    }
    d->clock.start();
    // Stays false until endAppend() has put the closing line end on its way. It tells a caller,
    // after a lost connection, whether the command was complete and the batch may thus have been
    // stored.
    mAppendSent = false;
    if (mailimap_send_current_tag(d->imap) != MAILIMAP_NO_ERROR) {
        return failCall(MAILIMAP_ERROR_STREAM, QStringLiteral("APPEND"));
    }
    // The tag sender leaves a space after the tag.
    const QByteArray words = "APPEND " + quoted(mailbox);
    if (mailstream_write(d->imap->imap_stream, words.constData(), size_t(words.size())) < 0) {
        return failCall(MAILIMAP_ERROR_STREAM, QStringLiteral("APPEND"));
    }
    // Set once the command and the mailbox are written. From here until endAppend() no other
    // command may use the stream, as its words would be read as part of this one.
    mAppending = true;
    return true;
}

// Writes one message of the command begun: flags, date, size, then the bytes, with nothing read
// back in between. The head looks like ' (\Seen) "05-Mar-2024 14:03:09 +0000" {1234+}'. Without
// flags it begins with " ()", and without a valid date that part is missing. The flags are written
// as given, so they must be valid ones; isFlagAtom() tells.
bool ImapConnection::appendNext(const AppendMessage& message)
{
    const HeldSignals held;
    if (!mOpen || !mAppending) {
        return false;
    }
    d->clock.start();
    QByteArray head = " (";
    for (qsizetype i = 0; i < message.flags.size(); ++i) {
        if (i > 0) {
            head += ' ';
        }
        head += message.flags.at(i);
    }
    head += ')';
    if (message.internalDate.isValid()) {
        head += ' ' + dateTimeText(message.internalDate);
    }
    // A message with NUL bytes (a few old clients left some at the end) cannot travel
    // in an ordinary literal: a server refuses it or changes them. Where the server
    // takes binary literals (BINARY), it goes as one, "~{n+}", and is stored unchanged.
    const bool binary = hasCapability("BINARY") && std::memchr(message.data, 0, message.size) != nullptr;
    head += binary ? " ~{" : " {";
    // The number has to be the size after line ends are made CR LF, not message.size. The server
    // counts exactly that many bytes, and with a smaller number it would read the rest of the
    // message as commands.
    head += QByteArray::number(quint64(wireSize(message.data, message.size))) + "+}\r\n";
    if (mailstream_write(d->imap->imap_stream, head.constData(), size_t(head.size())) < 0
        || mailstream_send_data_crlf(d->imap->imap_stream, message.data, message.size, 0, nullptr) < 0) {
        return failCall(MAILIMAP_ERROR_STREAM, QStringLiteral("APPEND"));
    }
    return true;
}

bool ImapConnection::endAppend(AppendResult* result)
{
    const HeldSignals held;
    *result = AppendResult();
    if (!mOpen || !mAppending) {
        return false;
    }
    // Cleared before the end is written, so that no path out of this method leaves the session
    // believing a command is still being put together.
    mAppending = false;
    d->clock.start();
    // A bare line end closes the command. The flush is needed because the stream buffers its
    // output: without it both sides would wait for each other.
    if (mailstream_write(d->imap->imap_stream, "\r\n", 2) < 0 || mailstream_flush(d->imap->imap_stream) < 0) {
        return failCall(MAILIMAP_ERROR_STREAM, QStringLiteral("APPEND"));
    }
    // From this point a lost connection leaves open whether the server stored the batch, and the
    // mailbox has to be read again to find out.
    mAppendSent = true;
    // The parser works on a line that has already been read, so the first line of the answer is
    // fetched here.
    if (!mailimap_read_line(d->imap)) {
        return failCall(MAILIMAP_ERROR_STREAM, QStringLiteral("APPEND"));
    }
    mailimap_response* raw = nullptr;
    const int r = mailimap_parse_response(d->imap, &raw);
    if (r != MAILIMAP_NO_ERROR) {
        return failCall(r, QStringLiteral("APPEND"));
    }
    std::unique_ptr<mailimap_response, ResponseFree> response(raw);
    const mailimap_response_done* done = raw->rsp_resp_done;
    // Anything but a tagged answer means the server ended the session instead of deciding on the
    // command. It is reported as Lost, not as a refusal, with the words of the BYE where there are
    // any.
    if (!done || done->rsp_type != MAILIMAP_RESP_DONE_TYPE_TAGGED || !done->rsp_data.rsp_tagged) {
        QString reason;
        if (done && done->rsp_type == MAILIMAP_RESP_DONE_TYPE_FATAL && done->rsp_data.rsp_fatal
            && done->rsp_data.rsp_fatal->rsp_bye && done->rsp_data.rsp_fatal->rsp_bye->rsp_text
            && done->rsp_data.rsp_fatal->rsp_bye->rsp_text->rsp_text) {
            reason = QString::fromUtf8(done->rsp_data.rsp_fatal->rsp_bye->rsp_text->rsp_text);
        }
        return fail(Failure::Lost, i18n("%1:%2 closed the connection during APPEND%3", mSettings.host, mSettings.port,
                                        reason.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(reason)));
    }
    const mailimap_resp_cond_state* state = done->rsp_data.rsp_tagged->rsp_cond_state;
    const mailimap_resp_text* text = state ? state->rsp_text : nullptr;
    const mailimap_resp_text_code* code = text ? text->rsp_code : nullptr;
    if (state && state->rsp_type == MAILIMAP_RESP_COND_STATE_OK) {
        // The parser hands the data of an extension's response code (UIDPLUS's
        // APPENDUID) to the session's list of extension data.
        clist* extensions = d->imap->imap_response_info ? d->imap->imap_response_info->rsp_extension_list : nullptr;
        for (clistiter* it = extensions ? clist_begin(extensions) : nullptr; it; it = clist_next(it)) {
            const auto* data = static_cast<const mailimap_extension_data*>(clist_content(it));
            if (!data || !data->ext_extension || data->ext_extension->ext_id != MAILIMAP_EXTENSION_UIDPLUS
                || data->ext_type != MAILIMAP_UIDPLUS_RESP_CODE_APND || !data->ext_data) {
                continue;
            }
            const auto* appended = static_cast<const mailimap_uidplus_resp_code_apnd*>(data->ext_data);
            result->uidValidity = appended->uid_uidvalidity;
            result->uids.clear();
            const mailimap_set* set = appended->uid_set;
            for (clistiter* s = set && set->set_list ? clist_begin(set->set_list) : nullptr; s; s = clist_next(s)) {
                const auto* item = static_cast<const mailimap_set_item*>(clist_content(s));
                // The UIDs come as ranges: "304,319:320" gives 304, 319 and 320, in the order of
                // the set. The counter has 64 bits so that a range ending at 4294967295 comes to
                // an end; with 32 bits it would wrap round to 0. A range that begins at 0 adds
                // nothing.
                for (quint64 uid = item->set_first; uid <= item->set_last && uid != 0; ++uid) {
                    result->uids.append(quint32(uid));
                }
            }
        }
        // Without UIDPLUS the batch is stored all the same and `uids` stays empty, so a caller
        // must not take an empty list for a failure.
        return true;
    }
    QByteArray atom;
    // Codes the library has no type for, such as LIMIT or INUSE, arrive as a bare atom; for the
    // others `atom` stays empty and the failure counts as a plain refusal.
    if (code && code->rc_type == MAILIMAP_RESP_TEXT_CODE_OTHER && code->rc_data.rc_atom.atom_name) {
        atom = upper(code->rc_data.rc_atom.atom_name);
    }
    QString said = text && text->rsp_text ? QString::fromUtf8(text->rsp_text) : QStringLiteral("refused");
    QString line = i18n("%1:%2 refused APPEND: %3", mSettings.host, mSettings.port, said);
    if (!atom.isEmpty()) {
        line += QStringLiteral(" [%1]").arg(QString::fromLatin1(atom));
    }
    return fail(isThrottleCode(atom) ? Failure::Throttled : Failure::Refused, line, atom);
}

// Ends the session and frees it, whatever state it is in. It can be called repeatedly, and open()
// and the destructor both rely on that. The recorded error is left alone, so it can still be read
// afterwards.
void ImapConnection::logout()
{
    const HeldSignals held;
    if (d->imap) {
        // LOGOUT is sent only between commands. In the middle of an APPEND it would be taken as
        // part of that command, so the connection is then simply dropped, and the server discards
        // what it has not received in full.
        if (mOpen && !mAppending) {
            // A short wait: a server that has gone has nothing more to say.
            if (mailstream_low* low = d->imap->imap_stream ? mailstream_get_low(d->imap->imap_stream) : nullptr) {
                mailstream_low_set_timeout(low, 5);
            }
            mailimap_logout(d->imap);
        }
        mailimap_free(d->imap);
        d->imap = nullptr;
    }
    mOpen = false;
    mAppending = false;
}

// Tells whether a flag can be written into an APPEND as it is. After a backslash only the five
// system flags pass, in any case, so "\Recent", which a client may not set, is turned down.
// Anything else has to be an IMAP atom.
bool ImapConnection::isFlagAtom(const QByteArray& flag)
{
    static const QList<QByteArray> systemFlags = {"\\seen", "\\answered", "\\flagged", "\\deleted", "\\draft"};
    if (flag.startsWith('\\')) {
        return systemFlags.contains(flag.toLower());
    }
    if (flag.isEmpty()) {
        return false;
    }
    for (const char c : flag) {
        const unsigned char u = static_cast<unsigned char>(c);
        // Rules out spaces, control characters, bytes beyond ASCII and the characters with a
        // meaning in IMAP syntax: "$Forwarded" passes, "My Label" does not. The range test comes
        // first, so a NUL never reaches strchr(), which would find it at the end of the string.
        if (u <= 0x20 || u >= 0x7f || std::strchr("(){%*\"\\]", c)) {
            return false;
        }
    }
    return true;
}

// The size of a message once each line end is CR LF, by the same rules as the sender in
// appendNext(). "a\nb\n" has 4 bytes here and 6 on the wire, while text that already has CR LF
// keeps its size.
size_t ImapConnection::wireSize(const char* data, size_t size)
{
    return mailstream_get_data_crlf_size(data, size);
}

} // namespace Cellar
