#include "pushbox.h"

#include "launcherlog.h"

#include <QByteArrayList>

#include <algorithm>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace {

uint32_t crcTable(uint32_t i)
{
    uint32_t c = i << 24;
    for (int k = 0; k < 8; ++k)
        c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
    return c;
}

QByteArray hex(uint32_t v)
{
    return QByteArray::number(v, 16);
}

bool ownRegularFile(const struct stat &st)
{
    return S_ISREG(st.st_mode) && st.st_uid == getuid();
}

QByteArray digitsOf(int v, int width)
{
    QByteArray d = QByteArray::number(v);
    while (d.size() < width)
        d.prepend('0');
    return d;
}
}  // namespace

ByteString PushMessage::ChecksumName() const
{
    if (!m_valid)
        return ByteString("_invalid");
    const ByteBuffer &data = m_data;
    static uint32_t table[256];
    static bool ready = false;
    if (!ready) {
        for (uint32_t i = 0; i < 256; ++i)
            table[i] = crcTable(i);
        ready = true;
    }
    uint32_t crc = 0;
    for (int i = 0; i < data.Length(); ++i)
        crc = (crc << 8) ^ table[(crc >> 24) ^ data.At(i)];
    for (uint32_t n = uint32_t(data.Length()); n != 0;) {
        n >>= 8;
        crc = (crc << 8) ^ table[(crc >> 24) ^ (n & 0xFF)];
    }
    return ByteString(hex(~crc));
}

ByteString PushMessage::FileName(const ByteString &dir) const
{
    QByteArray name = dir.Data();
    if (!name.isEmpty() && !name.endsWith('/'))
        name += '/';
    name += m_valid ? BaseName().Data() : QByteArray("invalid");
    return ByteString(name + Extension().Data());
}

bool PushBox_writeFile(const QByteArray &path, const QByteArray &bytes)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            struct stat st;
            // A file of the same name is the same message stored before: replace it, but only
            // when it is a plain file of ours.
            if (errno == EEXIST && attempt == 0 && ::lstat(path.constData(), &st) == 0 && ownRegularFile(st) &&
                ::unlink(path.constData()) == 0)
                continue;
            SwpManager_log(1, "Push box: refused to write %s", path.constData());
            return false;
        }
        const char *p = bytes.constData();
        qint64 left = bytes.size();
        while (left > 0) {
            const ssize_t n = ::write(fd, p, size_t(left));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                ::close(fd);
                return false;
            }
            p += n;
            left -= n;
        }
        return ::close(fd) == 0;
    }
    return false;
}

bool PushBox_readFile(const QByteArray &path, QByteArray &bytes)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !ownRegularFile(st) || st.st_size > PUSHBOX_MAX_FILE) {
        SwpManager_log(1, "Push box: refused %s (not a push box file of this user, or too large)", path.constData());
        ::close(fd);
        return false;
    }
    QByteArray out(int(st.st_size), '\0');
    int got = 0;
    while (got < out.size()) {
        const ssize_t n = ::read(fd, out.data() + got, size_t(out.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += int(n);
    }
    ::close(fd);
    bytes = out.left(got);
    return true;
}

// ---- SMS

int SmsPushMessage::Alphabet() const
{
    if (!m_valid && m_data.Length() < 2)
        return 255;
    const int l = m_data.At(1);
    const int dcsAt = (l + 1) / 2 + 4;
    if (dcsAt >= m_data.Length())
        return 255;
    const int dcs = m_data.At(dcsAt);
    switch (dcs >> 4) {
    case 0: case 1: case 2: case 3: {
        static const int byBits[] = {0, 1, 2, 255};
        return byBits[(dcs >> 2) & 3];
    }
    case 0xD: return 0;
    case 0xE: return 2;
    case 0xF: return (dcs & 4) ? 1 : 0;
    default: return 255;
    }
}

bool SmsPushMessage::SetData(const ByteBuffer &tpdu)
{
    m_data = tpdu;
    return m_valid = Parse();
}

bool SmsPushMessage::Parse()
{
    m_headerLength = 0;
    if (m_data.Length() < 6 || MessageType() != 0)
        return false;
    const int l = m_data.At(1);
    if (l > 20)
        return false;
    const int a = (l + 1) / 2;
    m_headerLength = a + 13;
    if (Alphabet() != 1)
        return false;
    const int dcs = m_data.At(a + 4);
    if (!(dcs < 0x40 || dcs >= 0xF0) || m_data.Length() <= a + 12)
        return false;
    const int udl = m_data.Length() - (a + 12) - 1;
    if (m_data.At(a + 12) != (udl & 0xFF)) {
        QByteArray fixed = m_data.Data();
        fixed[a + 12] = char(udl & 0xFF);
        m_data = ByteBuffer(fixed);
    }
    return true;
}

ByteString SmsPushMessage::OriginatorType() const
{
    if (!m_valid)
        return ByteString("unknown");
    return ByteString(QByteArray::number(m_data.At(2) | 0x100, 16).mid(1));
}

ByteString SmsPushMessage::OriginatorDigits() const
{
    if (!m_valid)
        return ByteString("unknown");
    const int a = (m_data.At(1) + 1) / 2;
    QByteArray digits;
    for (int i = 0; i < a; ++i) {
        const int b = m_data.At(3 + i);
        digits += QByteArray::number(b & 0xF, 16) + QByteArray::number(b >> 4, 16);
    }
    return ByteString(digits);
}

ByteString SmsPushMessage::BaseName() const
{
    if (!m_valid)
        return ByteString("invalid");
    return ByteString(OriginatorType().Data() + "_" + OriginatorDigits().Data() + "_" + ChecksumName().Data());
}

// ---- WDP

bool WdpPushMessage::SetData(const ByteBuffer &datagram)
{
    m_data = datagram;
    return m_valid = Parse();
}

bool WdpPushMessage::Parse()
{
    m_concat = m_ports = 0;
    if (m_data.Length() == 0)
        return false;
    m_headerLength = m_data.At(0) + 1;
    if (m_headerLength > m_data.Length())
        return false;
    int p = 1;
    while (p < m_headerLength) {
        if (p + 1 >= m_data.Length())
            return false;
        const int id = m_data.At(p), n = m_data.At(p + 1);
        if ((id == 0x00 && n != 3) || ((id == 0x08 || id == 0x05) && n != 4))
            return false;
        if (id == 0x00 || id == 0x08)
            m_concat = p;
        else if (id == 0x05)
            m_ports = p;
        p += n + 2;
        if (p > m_data.Length())
            return false;
    }
    return p == m_headerLength;
}

int WdpPushMessage::ConcatReference() const
{
    if (!m_concat)
        return 0;
    return m_data.At(m_concat) == 0x08 ? m_data.At(m_concat + 2) << 8 | m_data.At(m_concat + 3) : m_data.At(m_concat + 2);
}

int WdpPushMessage::ConcatTotal() const
{
    return m_concat ? m_data.At(m_concat + m_data.At(m_concat + 1)) : 0;
}

int WdpPushMessage::ConcatSequence() const
{
    return m_concat ? m_data.At(m_concat + m_data.At(m_concat + 1) + 1) : 0;
}

int WdpPushMessage::DestinationPort() const
{
    return m_ports ? m_data.At(m_ports + 2) << 8 | m_data.At(m_ports + 3) : 0;
}

int WdpPushMessage::SourcePort() const
{
    return m_ports ? m_data.At(m_ports + 4) << 8 | m_data.At(m_ports + 5) : 0;
}

void WdpPushMessage::SetConcatPosition(int total, int sequence)
{
    if (!m_concat)
        return;
    QByteArray d = m_data.Data();
    const int at = m_concat + m_data.At(m_concat + 1);
    d[at] = char(total);
    d[at + 1] = char(sequence);
    SetData(ByteBuffer(d));
}

ByteString WdpPushMessage::BaseName() const
{
    if (!m_valid)
        return ByteString("invalid");
    const int total = ConcatTotal();
    return ByteString(QByteArray::number(ConcatReference()) + "_" + QByteArray::number(total) + "_" +
                      digitsOf(ConcatSequence(), QByteArray::number(total).size()) + "_" +
                      ChecksumName().Data());
}

ByteString WdpPushMessage::PartsPattern(const ByteString &dir) const
{
    if (ConcatTotal() <= 1)
        return FileName(dir);
    QByteArray pattern = dir.Data();
    if (!pattern.isEmpty() && !pattern.endsWith('/'))
        pattern += '/';
    pattern += m_valid ? QByteArray::number(ConcatReference()) + "_" + QByteArray::number(ConcatTotal()) + "_*"
                       : QByteArray("invalid");
    return ByteString(pattern + ".wdp");
}

WdpPushMessage WdpPushMessage::Reassemble(const QList<WdpPushMessage> &parts)
{
    WdpPushMessage out;
    const int n = parts.size();
    if (n < 1)
        return out;
    for (int i = 0; i < n; ++i)
        if (!parts[i].IsValid() || parts[i].ConcatSequence() != i + 1 || parts[i].ConcatTotal() != n)
            return out;
    QByteArray joined = parts.last().Data().Data().left(parts.last().m_headerLength);
    for (const WdpPushMessage &p : parts)
        joined += p.Body().Data();
    if (!out.SetData(ByteBuffer(joined)))
        return out;
    if (out.ConcatTotal() <= 1 || out.ConcatSequence() != out.ConcatTotal())
        return out;
    out.SetConcatPosition(1, 1);
    return out;
}

ByteString WspPushMessage::BaseName() const
{
    if (!m_valid)
        return ByteString("invalid");
    return ByteString(QByteArray::number(TransactionId()) + "_" + ChecksumName().Data());
}

// ---- the box

PushBox::PushBox(const ByteString &directory)
{
    QByteArray d = directory.Data();
    while (d.endsWith('/'))
        d.chop(1);
    m_dir = ByteString(d);
}

ByteString PushBox::Path(const ByteString &fileName) const
{
    return ByteString(m_dir.Data() + "/" + fileName.Data());
}

bool PushMessage::Save(const ByteString &path) const
{
    if (!m_valid || !PushBox_writeFile(path.Data(), m_data.Data()))
        return false;
    return meta.Length() == 0 || PushBox_writeFile(path.Data() + ".meta", meta.Data());
}

bool PushMessage::Load(const ByteString &path)
{
    QByteArray d, m;
    if (!PushBox_readFile(path.Data(), d))
        return false;
    m_data = ByteBuffer(d);
    if (PushBox_readFile(path.Data() + ".meta", m))
        meta = ByteBuffer(m);
    m_valid = Parse();
    return m_valid;
}

bool PushBox::Store(const PushMessage &message)
{
    // Names come from our own digits and checksums; anything with a slash is not one of ours.
    const ByteString fileName = message.FileName(ByteString());
    if (fileName.Data().contains('/'))
        return false;
    return message.Save(Path(fileName));
}

bool PushBox::Remove(const ByteString &fileName)
{
    if (!RemoveFile(fileName))
        return false;
    RemoveFile(ByteString(fileName.Data() + ".meta"));
    return true;
}

bool PushBox::RemoveFile(const ByteString &path)
{
    const QByteArray p = path.Data().startsWith(m_dir.Data() + "/") ? path.Data() : Path(path).Data();
    return ::unlink(p.constData()) == 0;
}

ByteStringList PushBox::List(const char *pattern) const
{
    ByteStringList out;
    DIR *d = ::opendir(m_dir.CStr());
    if (!d)
        return out;
    while (dirent *e = ::readdir(d)) {
        if (::fnmatch(pattern, e->d_name, FNM_PERIOD) != 0)
            continue;
        const QByteArray path = m_dir.Data() + "/" + QByteArray(e->d_name);
        struct stat st;
        if (::lstat(path.constData(), &st) != 0 || !ownRegularFile(st)) {
            SwpManager_log(1, "Push box: skipped %s (not a regular file of this user)", path.constData());
            continue;
        }
        out.append(ByteString(path));
    }
    ::closedir(d);
    return out;
}

ByteStringList PushBox::ListParts(const WdpPushMessage &wdp) const
{
    return List(wdp.PartsPattern(ByteString()).CStr());
}

ByteStringList PushBox::ListAll() const
{
    ByteStringList all = List("*.sms");
    all.append(List("*.wdp"));
    all.append(List("*.wsp"));
    return all;
}

void PushBox::Expire(int maxAge)
{
    if (maxAge <= 0)
        maxAge = PUSHBOX_DEFAULT_AGE;
    const time_t limit = ::time(nullptr) - maxAge;
    for (const ByteString &path : ListAll()) {
        struct stat st;
        if (::lstat(path.CStr(), &st) == 0 && st.st_mtime < limit && RemoveFile(path))
            RemoveFile(ByteString(path.Data() + ".meta"));
    }
}


// ---- processing

bool SmsPushProcessor::HandleSms(const ByteBuffer &tpdu, const ByteBuffer &meta)
{
    PushBox box(m_dir);
    SmsPushMessage sms(tpdu);
    sms.meta = meta;
    const bool r = Process(sms, box);
    box.Expire(0);
    return r;
}

bool SmsPushProcessor::Process(SmsPushMessage &sms, PushBox &box)
{
    if (!sms.IsValid()) {
        PushBox_writeFile(box.Path(ByteString(QByteArray::number(qint64(::time(nullptr))) + ".raw")).Data(),
                          sms.Data().Data());
        OnSmsStored(false);
        return false;
    }
    const ByteString smsName(sms.FileName(ByteString()));
    if (!box.Store(sms))
        return false;
    OnSmsStored(true);
    if (!sms.HasUserDataHeader() || sms.Alphabet() != 1)
        return false;
    WdpPushMessage wdp(sms.Body());
    wdp.meta = sms.meta;
    if (!wdp.IsValid() || !box.Store(wdp))
        return false;
    box.Remove(smsName);
    if (wdp.ConcatTotal() > 1) {
        ByteStringList parts = box.ListParts(wdp);
        if (parts.size() != wdp.ConcatTotal())
            return true;
        std::sort(parts.begin(), parts.end(),
                  [](const ByteString &a, const ByteString &b) { return a.Data() < b.Data(); });
        QList<WdpPushMessage> loaded;
        ByteBuffer firstMeta;
        for (const ByteString &path : parts) {
            WdpPushMessage part;
            if (!part.Load(path))
                return false;
            if (loaded.isEmpty())
                firstMeta = part.meta;
            loaded.append(part);
        }
        WdpPushMessage joined = WdpPushMessage::Reassemble(loaded);
        joined.meta = firstMeta;
        if (!joined.IsValid() || !box.Store(joined))
            return false;
        for (const WdpPushMessage &part : loaded)
            box.Remove(part.FileName(ByteString()));
        wdp = joined;
        wdp.meta = firstMeta;
    }
    WspPushMessage wsp(wdp.Body());
    wsp.meta = wdp.meta;
    const ByteString wspName(wsp.FileName(ByteString()));
    if (!wsp.IsValid() || !box.Store(wsp))
        return false;
    box.Remove(wdp.FileName(ByteString()));
    // The files stay until an application took the push; a held or refused one is offered again.
    if (Deliver(wsp, wdp.meta))
        box.Remove(wspName);
    return true;
}
