/*
 * Carries out browser launch commands from the SIM toolkit and reports the outcome over QCop.
 * HandleMessage() passes a launch message to LaunchBrowser(), which decodes it, settles from the
 * subcommand what to do, finds a profile, adapts it to the requested gateway if needed, asks the
 * user and only then drives App. A changed gateway is stored in a profile with a fixed temporary
 * name, which SendTerminationNotification() deletes.
 */
#include "stkhandler.h"

#include "lightlanguage.h"

#include "app.h"
#include "browserprofile.h"
#include "launcherlog.h"
#include "napi.h"
#include "qcopchannel.h"
#include "zmessagebox.h"

#include <QDataStream>

#include <stdarg.h>
#include <stdio.h>
#include <sys/time.h>

namespace {
const char kStkChannel[] = "/STK/Browser";
const char kTemporaryProfile[] = "tamsa_stk_temporary";
// Scores are positions in the bearer list, where lower is better; this value marks a profile that
// offers none of the bearers.
const int kNoMatch = 1000;
enum { NAPI_BEARER_GPRS = 1, NAPI_BEARER_CSD = 2 };

void sendReply(qint8 kind, qint8 value)
{
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    // The message is two bytes, the kind (0 for a launch result, 1 for a termination) and the
    // value. STK_DONE goes out as 00 06.
    out << kind << value;
    QCopChannel::send(kStkChannel, QCString(""), data);
}
} // namespace

StkHandler::StkHandler(App *app) : m_app(app) {}

void StkHandler::log(const char *fmt, ...)
{
    timeval tv;
    gettimeofday(&tv, nullptr);
    // Microseconds are padded to six digits, so 5 of them print as .000005 and not as .5.
    printf("Tamsa STK: %d.%06d: ", int(tv.tv_sec), int(tv.tv_usec));
    va_list ap;
    va_start(ap, fmt);
    vprintf(fmt, ap);
    va_end(ap);
    printf("\n");
    // Flushed per line, because stdout is block-buffered when it goes to a file or pipe.
    fflush(stdout);
}

void StkHandler::logBytes(const char *what, const QByteArray &bytes)
{
    log("%s (%d) = %s", what, int(bytes.size()), bytes.toHex(' ').constData());
}

bool StkHandler::Decode(const QByteArray &data, StkLaunchCommand &cmd)
{
    // The reads must keep the sender's field order. QDataStream holds on to its first error, so
    // one status check after the last read covers them all; on failure cmd may be partly filled.
    QDataStream in(data);
    qint8 command = 0, sub = 0, alpha = 0, count = 0;
    in >> command >> sub >> cmd.url >> alpha >> cmd.alphaText >> cmd.bearers >> cmd.gateway >> count;
    // The byte arrays and three values after these are not used; only the fields above must be whole.
    if (in.status() != QDataStream::Ok)
        return false;
    cmd.subcommand = sub;
    cmd.alphaPresent = alpha != 0;
    return true;
}

void StkHandler::HandleMessage(const QByteArray &data)
{
    logBytes("Received STK message, data", data);
    // A first byte other than 1 is logged and otherwise ignored. The emptiness test has to come
    // before at(0).
    if (!data.isEmpty() && data.at(0) == 1)
        LaunchBrowser(data);
}

void StkHandler::AnswerLabels(QString &accept, QString &refuse)
{
    const LightLanguageManager *language = LightLanguageManager::Instance();
    accept = language ? language->GetString(LABEL_OK) : QString();
    refuse = language ? language->GetString(LABEL_CANCEL) : QString();
    // An empty string covers both a missing language manager and a label it has no text for.
    if (accept.isEmpty())
        accept = QStringLiteral("Ok");
    if (refuse.isEmpty())
        refuse = QStringLiteral("Cancel");
}

bool StkHandler::AskUser(const QString &text)
{
    QString accept, refuse;
    AnswerLabels(accept, refuse);
    // Button 0 is the accepting one; any other return value counts as a refusal.
    return ZMessageBox::information(nullptr, QPixmap(), text, accept, refuse, QString(), 1) == 0;
}

void StkHandler::SendResult(int code)
{
    if (QCopChannel::isRegistered(kStkChannel))
        sendReply(0, qint8(code));
}

void StkHandler::SendTerminationNotification(bool flag)
{
    Launcher_log(5, "[TAMSA] SendTerminationNotification\n");
    // Done before the channel check, so the temporary profile goes even when nobody listens for
    // the notification.
    m_profiles.DeleteProfile(kTemporaryProfile);
    if (QCopChannel::isRegistered(kStkChannel)) {
        Launcher_log(5, "[TAMSA] SendTerminationNotification -> qcop /STK/Browser\n");
        sendReply(1, flag ? 1 : 0);
    }
}

bool StkHandler::FindProfile(const StkLaunchCommand &cmd, QByteArray &name)
{
    log("Searching for suitable profile, bearer: e=%d n=%d, gateway: e=%d n=%d", int(cmd.bearers.isEmpty()),
        int(cmd.bearers.isNull()), int(cmd.gateway.isEmpty()), int(cmd.gateway.isNull()));
    name.clear();
    // Success with an empty name means the default profile; LaunchBrowser() relies on this.
    if (cmd.bearers.isEmpty() && cmd.gateway.isEmpty()) {
        log("No profile asked for");
        return true;
    }
    QList<QByteArray> names;
    // A failed listing is not fatal, as the default profile can still be a candidate.
    if (m_profiles.GetProfileNames(names) != KBP_OK)
        names.clear();
    QList<QByteArray> candidates;
    QByteArray def;
    // The default goes first. Only a strictly better score replaces the current choice, so it wins
    // ties, and when just a gateway is requested the first readable candidate is taken with score
    // 0.
    if (m_profiles.GetDefaultProfileName(def) == KBP_OK)
        candidates << def;
    candidates << names;
    int best = kNoMatch;
    for (const QByteArray &candidate : candidates) {
        // Nothing can beat 0, so the remaining profiles need not be read.
        if (best == 0)
            break;
        TamsaBrowserProfile profile;
        if (m_profiles.GetProfile(candidate, profile) != KBP_OK)
            continue;
        logBytes(("Testing Profile '" + candidate + "'").constData(), candidate);
        int score = 0;
        if (!cmd.bearers.isEmpty()) {
            score = kNoMatch;
            logBytes("Candidate profile (utf8)", candidate);
            NAPI_PROFILE_T record;
            int r = NAPI_ReadProfile(candidate.constData(), &record, 0, 0);
            if (r == NAPI_OK) {
                const bool csd = record.bearer == NAPI_BEARER_CSD, gprs = record.bearer == NAPI_BEARER_GPRS;
                log("Candidate bearer = '%s%s', match=%d", csd ? " csd" : "", gprs ? " gprs" : "", kNoMatch);
                // The score is the position of the first letter the profile can serve. For "cg", a
                // CSD profile scores 0 and a GPRS profile 1, so CSD is preferred and GPRS is the
                // fallback.
                for (int i = 0; i < cmd.bearers.size(); ++i) {
                    QChar c = cmd.bearers.at(i);
                    if ((c == QLatin1Char('c') && csd) || (c == QLatin1Char('g') && gprs)) {
                        score = i;
                        break;
                    }
                }
            } else {
                // The score stays at kNoMatch, so a profile whose bearer cannot be read is never
                // chosen when bearers were requested.
                log("NAPI_ReadProfile failed, don't know anything about bearers (error=%d)", r);
            }
        }
        if (score < kNoMatch && score < best) {
            name = candidate;
            best = score;
        }
    }
    if (best >= kNoMatch) {
        log("Failure: No suitable profile found");
        return false;
    }
    return true;
}

void StkHandler::LaunchBrowser(const QByteArray &data)
{
    StkLaunchCommand cmd;
    if (!Decode(data, cmd)) {
        log("Failure: truncated Launch Browser command");
        SendResult(STK_FAILURE);
        return;
    }
    log("STK Message: Launch Browser, sub=%d, url='%s', alpha=%d '%s', bearer='%s', gateway='%s'", int(cmd.subcommand),
        cmd.url.toUtf8().constData(), int(cmd.alphaPresent), cmd.alphaText.toUtf8().constData(),
        cmd.bearers.toUtf8().constData(), cmd.gateway.toUtf8().constData());

    // The SIM is not trusted to open pages or to change the gateway unseen: without its own question
    // the user is asked with the URL and gateway it wants.
    auto confirmed = [&](bool gatewayChanged) {
        if (cmd.alphaPresent)
            return AskUser(cmd.alphaText);
        // With no page to open and the gateway unchanged there is nothing to ask about, so this
        // counts as consent.
        if (cmd.url.isEmpty() && !gatewayChanged)
            return true;
        QString text = QStringLiteral("The SIM card asks to open the browser");
        if (!cmd.url.isEmpty())
            text += QStringLiteral(" at\n") + cmd.url;
        if (gatewayChanged)
            text += QStringLiteral("\nthrough the gateway ") + cmd.gateway;
        return AskUser(text);
    };

    const bool running = m_app->IsTamsaRunning();
    bool launch = false, restart = false;
    // The switch mostly sets flags; starting or restarting waits until a profile is settled and
    // the user has agreed. The exception is subcommand 2 with a browser running, which asks and
    // loads the URL right here.
    switch (cmd.subcommand) {
    case 0:
        if (running) {
            log("Failure: Browser is already running");
            SendResult(STK_FAILURE);
        } else {
            log("No browser running, start one 1");
            launch = true;
        }
        break;
    case 2:
        if (running) {
            log("Success: Browser already running");
            if (confirmed(false)) {
                m_app->LoadUrl(cmd.url);
                SendResult(STK_DONE);
            } else {
                log("User rejected STK action");
                SendResult(STK_USER_REJECTED);
            }
        } else {
            log("No browser running, start one 2");
            launch = true;
        }
        break;
    case 3:
        restart = running;
        log("Start new browser, %s", running ? "stop running browser" : "No browser running");
        launch = true;
        break;
    default:
        log("Failure: Unknown subcommand");
        SendResult(STK_FAILURE);
        break;
    }

    QByteArray profile;
    // The search runs only when a browser is to be started. Failing it clears both flags, so
    // neither branch at the end is taken.
    if (launch && !FindProfile(cmd, profile)) {
        SendResult(STK_NO_PROFILE);
        launch = restart = false;
    }

    bool gatewayChanged = false;
    if (!cmd.gateway.isEmpty()) {
        bool ok = true;
        TamsaBrowserProfile object;
        // An empty name stands for the default profile, but reading the gateway needs the actual
        // name, so it is looked up first.
        if (profile.isEmpty())
            ok = m_profiles.GetDefaultProfileName(profile) == KBP_OK;
        if (ok)
            ok = m_profiles.GetProfile(profile, object) == KBP_OK;
        if (ok) {
            QByteArray current;
            uint16_t port = 0;
            object.GetGateway(0, current, port);
            // Only the address is compared, as the command carries no port. The port read here is
            // kept when the gateway is replaced.
            if (current == cmd.gateway.toUtf8()) {
                log("Profile matches requested gateway");
            } else {
                // Renaming before saving makes this a copy under the temporary name and leaves the
                // chosen profile as it was. Each step runs only if the one before succeeded.
                ok = object.SetName(kTemporaryProfile) == TAMSA_PROFILE_OK &&
                     object.ChangeGateway(0, cmd.gateway.toUtf8(), port) == TAMSA_PROFILE_OK &&
                     m_profiles.SaveProfile(object, true) == KBP_OK;
                if (ok) {
                    log("Successfully created profile with requested gateway");
                    profile = kTemporaryProfile;
                    // Set only once the copy is saved; it makes the question name the gateway and
                    // rules out going ahead unasked.
                    gatewayChanged = true;
                }
            }
        }
        if (!ok) {
            log("Failed to create new profile for requested gateway");
            launch = restart = false;
            SendResult(STK_FAILURE);
        }
    }

    // The hex string is a temporary that lives until the log call has returned, so its pointer can
    // be passed here.
    log("Profile to use: %s%s", profile.isEmpty() ? "default profile" : profile.toHex(' ').prepend("'" + profile + "' ").constData(),
        (launch || restart) ? "" : ", but we're not launching tamsa, so it won't be used after all...");

    if (restart) {
        // The question comes before anything is stopped, so a refusal leaves the running browser
        // alone.
        if (!confirmed(gatewayChanged)) {
            log("User rejected STK action");
            SendResult(STK_USER_REJECTED);
            return;
        }
        log("Restarting browser");
        // Profile and URL are handed over before the restart is requested, so they are already in
        // place when it begins.
        m_app->SetPendingLaunch(QString::fromUtf8(profile), cmd.url);
        m_app->RestartTamsa();
        SendResult(STK_DONE);
    } else if (launch) {
        if (!confirmed(gatewayChanged)) {
            log("User rejected STK action");
            SendResult(STK_USER_REJECTED);
            return;
        }
        log("Launching browser");
        // The profile is set before the URL is loaded; an empty one is passed on as an empty
        // string.
        m_app->SetSessionProfile(QString::fromUtf8(profile));
        m_app->LoadUrl(cmd.url);
        // Reports that the launch was handed to App; no outcome of loading the page is looked at.
        SendResult(STK_DONE);
    }
}
