/*
 * Takes pushes arriving as SMS or from the WAP stack, and offers each complete one to the current
 * push handler through submitSWP(). A stack push is written to the push box first, and its file is
 * removed only after submitSWP() returns true, so whatever is refused or untaken waits there for
 * Redeliver(). The hold flag gates both entrances and the offering itself; clearing it triggers a
 * redelivery.
 */
#include "swphandler.h"

#include "launcherlog.h"

bool SwpHandler::handleSWP(const QByteArray &sms, int s)
{
    QByteArray meta, tpdu;
    if (!Swp_buildMeta(sms, s, meta, tpdu))
        return true;
    if (m_hold) {
        SwpManager_log(5, "Incoming SMS push messages are temporarily refused");
        // HandleSms() is skipped here, so OnSmsStored() cannot set the acknowledgement and it is
        // set by hand.
        lastAck = 0;
        return false;
    }
    const bool r = HandleSms(ByteBuffer(tpdu), ByteBuffer(meta));
    SwpManager_log(5, "handleSWP() returned %d", int(r));
    return true;
}

bool SwpHandler::HandleStackPush(const QByteArray &pdu)
{
    WspPushMessage wsp{ByteBuffer(pdu)};
    // Type 6 is the WSP Push PDU; the type is the second byte, after the transaction id, as in 00
    // 06.
    if (!wsp.IsValid() || wsp.PduType() != 6) {
        SwpManager_log(1, "Invalid WSP push from the WAP stack");
        return false;
    }
    if (m_hold) {
        SwpManager_log(5, "Incoming push messages are temporarily refused");
        return false;
    }
    PushBox box(m_dir);
    const ByteString name(wsp.FileName(ByteString()));
    if (!box.Store(wsp)) {
        SwpManager_log(1, "Could not keep the push in the push box");
        return false;
    }
    // An untaken push still counts as accepted, since its file remains for a later Redeliver().
    if (submitSWP(wsp, ByteBuffer()))
        box.Remove(name);
    return true;
}

void SwpHandler::SetHold(bool on)
{
    // The flag must change first, because Redeliver() returns at once while it is set.
    m_hold = on;
    if (!on)
        Redeliver();
}

void SwpHandler::Redeliver()
{
    if (m_hold)
        return;
    PushBox box(m_dir);
    const ByteStringList files = box.List("*.wsp");
    if (!files.isEmpty())
        SwpManager_log(5, "Attempt to re-deliver %d unhandled push message(s)", files.size());
    for (const ByteString &path : files) {
        SwpManager_log(5, "Deliver message in %s", path.CStr());
        WspPushMessage m;
        if (!m.Load(path)) {
            // A file that cannot be read safely is left alone without a word.
            if (m.DataLength() > 0)
                SwpManager_log(1, "Invalid WSP");
            continue;
        }
        if (submitSWP(m, m.meta))
            box.Remove(ByteString(path.Data().mid(box.Directory().Length() + 1)));
    }
}

bool SwpHandler::submitSWP(WspPushMessage &message, const ByteBuffer &meta)
{
    SwpManager_log(5, "KelvoSWPHandler::submitSWP()");
    if (m_hold)
        return false;
    SmsAddress smsc, orig;
    Swp_metaAddresses(meta.Data(), smsc, orig);
    const ByteString contentType = message.HeaderValue(ByteString("Content-Type"), true);
    const bool passed = m_whitelist.VerifyWhitelists(smsc, orig, contentType);
    SwpManager_log(5, "Push message %s whitelist check", passed ? "passed" : "did not pass");
    PushHandler *handler = PushHandler::Current();
    // False keeps a boxed push, so one failing the whitelist is checked again at each redelivery.
    if (!passed || !handler)
        return false;
    // A handler that holds pushes keeps them only in memory: the file stays until one is taken.
    if (handler->IsHolding()) {
        SwpManager_log(5, "Push messages are held; the push stays in the push box");
        return false;
    }
    WspPushMessage copy(message.Data());
    copy.SetMeta(ByteString("SMSC=" + smsc.text + "\nORIGADDR=" + orig.text + "\n"));
    return handler->HandlePush(copy);
}
