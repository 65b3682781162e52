/*
 * Converts between the nodes of a message's entity tree and free-standing part objects, and finds
 * text, attachments and calendars on top of that. Reading runs from getMultiPart to
 * entityToMulitPart, writing from addMultiPart to mulitPartToEntity; both recurse through
 * containers. A part is a copy, so a change to it reaches the message when it is put back. A leaf
 * body is either transfer-encoded bytes in memory or a path, offset and length in a file.
 */
#include "emailmimemsg.h"

#include <QFile>

#include <cerrno>

// ---- detached parts -----------------------------------------------------------------------

EMAIL_MultiPart::~EMAIL_MultiPart() { qDeleteAll(m_subParts); }

// Deep copy of the whole subtree, so source and copy can be deleted independently. The fields are
// listed by hand: a new field left out here would carry its default value in copies.
EMAIL_MultiPart::EMAIL_MultiPart(const EMAIL_MultiPart &o)
    : m_typeStr(o.m_typeStr), m_subTypeStr(o.m_subTypeStr), m_type(o.m_type), m_subType(o.m_subType), m_cte(o.m_cte),
      m_charset(o.m_charset), m_name(o.m_name), m_dispFileName(o.m_dispFileName), m_dispType(o.m_dispType),
      m_description(o.m_description), m_location(o.m_location), m_id(o.m_id), m_body(o.m_body), m_parent(o.m_parent),
      m_path(o.m_path), m_offset(o.m_offset), m_length(o.m_length), m_inMemory(o.m_inMemory), m_encoded(o.m_encoded),
      m_attDownloaded(o.m_attDownloaded), m_method(o.m_method), m_asAttName(o.m_asAttName), m_attSize(o.m_attSize),
      m_partId(o.m_partId), m_boundary(o.m_boundary)
{
    for (const EMAIL_MultiPart *sub : o.m_subParts) {
        auto *copy = new EMAIL_MultiPart(*sub);
        // The recursive call copied m_parent from the source child, which points into the source
        // tree; here it is redirected to the new owner.
        copy->m_parent = this;
        m_subParts.append(copy);
    }
}

// Keeps number and text together, because setHeadFromMultiPart writes the type from the text. A
// number without a known name leaves the text empty.
void EMAIL_MultiPart::setType(int t)
{
    m_type = t;
    QCString text;
    m_typeStr = EMAIL_Util::typeEnumToStr(t, text) ? QString::fromLatin1(text) : QString();
}

void EMAIL_MultiPart::setSubType(int t)
{
    m_subType = t;
    QCString text;
    m_subTypeStr = EMAIL_Util::subTypeEnumToStr(t, text) ? QString::fromLatin1(text) : QString();
}

EMAIL_MultiPart *EMAIL_MultiPart::getSubMultiPart(int i) const
{
    return (i < 0 || i >= m_subParts.size()) ? nullptr : m_subParts[i];
}

// Takes ownership: the destructor deletes the child, so it has to come from new and must not
// belong to another part. With 3 children, position 1 inserts before the second, while -1 and 3
// append.
bool EMAIL_MultiPart::addSubMultiPart(const EMAIL_MultiPart *part, int position)
{
    if (!part)
        return false;
    auto *owned = const_cast<EMAIL_MultiPart *>(part);
    owned->m_parent = this;
    if (position < 0 || position >= m_subParts.size())
        m_subParts.append(owned);
    else
        m_subParts.insert(position, owned);
    return true;
}

// Bytes passed as encoded are kept as they are and must already match m_cte. Plain bytes are
// encoded here, so m_encoded is true in both cases.
void EMAIL_MultiPart::setBody(const QByteArray &bytes, bool encoded)
{
    m_length = bytes.size();
    m_inMemory = true;
    m_encoded = true;
    if (bytes.isEmpty())
        return;
    if (encoded) {
        m_body = bytes;
        return;
    }
    // Zero means that no transfer encoding was chosen yet. The guess is stored, since getBody
    // decodes with m_cte and setHeadFromMultiPart writes it to the header.
    if (m_cte == 0)
        m_cte = EMAIL_Util::guessRightCTE(bytes);
    EMAIL_Util::encWithCTE(bytes, m_body, m_cte);
}

void EMAIL_MultiPart::setBody(const QString &text, bool encode)
{
    m_length = text.size();
    m_inMemory = true;
    m_encoded = true;
    if (text.isEmpty())
        return;
    QCString bytes;
    if (encode) {
        // UTF-7 cannot be written here; such a text is kept in UTF-8 rather than lost.
        if (m_charset == 0 || m_charset == EMAIL_CHARSET_UTF7)
            m_charset = EMAIL_CHARSET_UTF8;
        EMAIL_Util::encWithCharset(bytes, text, m_charset);
    } else {
        bytes = text.toLatin1();
    }
    setBody(EMAIL_Util::asText(bytes), false);
}

// Points the part at a byte range of a file without loading it. If the file has to be opened for a
// guess and that fails, the result is -1 with path and range already stored.
int EMAIL_MultiPart::setBodyInfo(const QString &path, int offset, int length, bool encoded)
{
    m_inMemory = false;
    m_path = path;
    m_offset = offset;
    m_length = length;
    m_encoded = encoded;
    if (!encoded && m_cte == 0) {
        FILE *fp = nullptr;
        char *map = nullptr;
        int len = 0;
        if (EMAIL_Util::openBuffer(path, fp, map, len) != 0)
            return -1;
        // The range is cut at the end of the file: offset 100 and length 80 in a file of 150 bytes
        // let the guess examine 50 bytes.
        if (offset >= 0 && offset <= len)
            m_cte = EMAIL_Util::guessRightCTE(map + offset, std::min(length, len - offset));
        EMAIL_Util::closeBuffer(fp, map, len);
    }
    return 0;
}

void EMAIL_MultiPart::getBodyInfo(QString &path, int &offset, int &length, bool &encoded) const
{
    path = m_path;
    offset = m_offset;
    length = m_length;
    encoded = m_encoded;
}

QByteArray EMAIL_MultiPart::getBody() const
{
    QByteArray out;
    if (!m_inMemory || m_body.isEmpty())
        return out;
    EMAIL_Util::decFromCTE(m_body, out, m_cte);
    return out;
}

int EMAIL_MultiPart::getBody(QFile *out) const
{
    if (m_inMemory) {
        QByteArray bytes = getBody();
        return out->write(bytes) == bytes.size() ? 0 : -1;
    }
    FILE *fp = nullptr;
    char *map = nullptr;
    int len = 0;
    if (EMAIL_Util::openBuffer(m_path, fp, map, len) != 0)
        return -1;
    int rc = -1;
    // A negative m_attSize means an unknown size and skips the space check. On a failed check
    // nothing is written and rc stays -1.
    int err = m_attSize < 0 ? 0 : EMAIL_Util::checkFreeSpace(out->fileName(), m_attSize);
    if (err) {
        errno = err;
    } else if (m_offset >= 0 && m_length >= 0 && m_offset + m_length <= len) {
        // Bytes stored unencoded are copied as they are; a quoted-printable decoder, for instance,
        // would turn a literal "=41" into "A".
        rc = m_encoded ? EMAIL_Util::decFromCTE(map + m_offset, m_length, out, m_cte)
                       : EMAIL_Util::writeRawData(map + m_offset, m_length, out);
    }
    EMAIL_Util::closeBuffer(fp, map, len);
    return rc;
}

// Undoes the transfer encoding first to get bytes, then the charset to get text. A charset above
// US-ASCII overrides the part's own; any other value leaves m_charset in charge.
int EMAIL_MultiPart::getTextBody(QString &out, int charset) const
{
    QByteArray raw;
    if (m_inMemory) {
        if (m_body.isEmpty())
            return 0;
        raw = m_body;
    } else {
        FILE *fp = nullptr;
        char *map = nullptr;
        int len = 0;
        if (EMAIL_Util::openBuffer(m_path, fp, map, len) != 0)
            return -1;
        // A range that does not fit the file leaves raw empty, and the result is still 0.
        if (m_offset >= 0 && m_length >= 0 && m_offset + m_length <= len)
            raw = QByteArray(map + m_offset, m_length);
        EMAIL_Util::closeBuffer(fp, map, len);
    }
    QByteArray decoded;
    EMAIL_Util::decFromCTE(raw, decoded, m_cte);
    EMAIL_Util::decFromCharset(decoded, out, charset > EMAIL_CHARSET_USASCII ? charset : m_charset);
    return 0;
}

// Base64 packs 3 bytes into 4 characters, so where m_length counts base64 text, 1000 characters
// give 1003 / 4 = 250 groups, or 750 bytes. Padding and line breaks count as data, which makes
// this an estimate.
int EMAIL_MultiPart::getSize() const
{
    return (m_encoded && m_cte == EMAIL_CTE_BASE64) ? (m_length + 3) / 4 * 3 : m_length;
}

// ---- the message --------------------------------------------------------------------------

bool EMAIL_MIME::isMultipartType(int type, int subtype)
{
    // Two application subtypes count as containers too. Reading and writing both ask here whether
    // to recurse or to take a body, so they must agree.
    return type == EMAIL_TYPE_MULTIPART || (type == EMAIL_TYPE_APPLICATION && (subtype == 70 || subtype == 71));
}

void EMAIL_MIME::setDefaultFileds()
{
    EMAIL_BasicMsg::setDefaultFileds();
    if (getType() == EMAIL_TYPE_MULTIPART)
        getHeader()->contentType()->createBoundary();
}

QCString EMAIL_MIME::getBoundary() const
{
    EMAIL_ContentType *ct = getHeader()->getContentType();
    return ct ? ct->getBoundary() : QCString();
}

// Pass a fresh object as out: converted children are appended to those it already holds, and a
// missing name or charset leaves the old value.
bool EMAIL_MIME::getMultiPart(int n, EMAIL_MultiPart &out) const
{
    int count = getMultiPartCount();
    // n equal to count passes so that an embedded message can be fetched: without body parts count
    // is 0, and n = 0 has to reach the message branch below. The multipart branch tests again
    // strictly.
    if (n < 0 || n > count)
        return false;
    EMAIL_ContentType *ct = getHeader()->getContentType();
    if (!ct)
        return false;
    if (isMultipartType(ct->getType(), ct->getSubType())) {
        if (n >= count)
            return false;
        entityToMulitPart(m_message->body()->getBodyPart(n), out);
        return true;
    }
    if (ct->getType() == EMAIL_TYPE_MESSAGE && m_message->body()->getMessage822()) {
        entityToMulitPart(m_message->body()->getMessage822(), out);
        return true;
    }
    return false;
}

// The header comes first because the type it sets decides between recursing into children and
// taking a body. out owns the children created here.
void EMAIL_MIME::entityToMulitPart(const EMAIL_Entity *entity, EMAIL_MultiPart &out)
{
    setHeadToMultiPart(entity->header(), out);
    if (isMultipartType(out.getType(), out.getSubType())) {
        for (int i = 0; i < entity->body()->getBodyPartCount(); ++i) {
            auto *sub = new EMAIL_MultiPart(&out);
            entityToMulitPart(entity->body()->getBodyPart(i), *sub);
            out.addSubMultiPart(sub, -1);
        }
        return;
    }
    EMAIL_Body *body = entity->body();
    if (body->isInMemory()) {
        // The header step has already copied the transfer encoding, so the bytes are stored as
        // encoded; encoding them again would corrupt the body.
        out.setBody(QByteArray(static_cast<const EMAIL_BaseComponent *>(body)->getMessage()), true);
    } else {
        QString path;
        int offset, length;
        bool encoded;
        body->getBodyInfo(path, offset, length, encoded);
        // Just the location is copied, so the file must keep its content at that path while the
        // part is in use.
        out.setBodyInfo(path, offset, length, encoded);
    }
}

void EMAIL_MIME::setHeadToMultiPart(EMAIL_Header *h, EMAIL_MultiPart &out)
{
    EMAIL_ContentType *ct = h->getContentType();
    if (!ct)
        ct = h->contentType();
    out.setTypeStr(QString::fromLatin1(ct->getTypeStr()));
    // An unknown subtype keeps its text; only its number falls back to plain.
    out.setSubTypeStr(QString::fromLatin1(ct->getSubTypeStr()));
    if (ct->getSubType() == 0)
        out.setSubTypeNumber(EMAIL_SUBTYPE_PLAIN);
    if (!ct->getName().isEmpty()) {
        QString name;
        EMAIL_Util::decode_2047_String(ct->getName(), name, 0);
        out.setName(name);
    }
    out.setBoundary(QString::fromLatin1(ct->getBoundary()));
    // Without a charset parameter out keeps its value, which is UTF-8 in a new part.
    if (ct->isCharsetExist())
        out.setCharset(ct->getCharset());
    out.setDescription(QString::fromLatin1(h->getContentDescription()));
    out.setCTE(h->getCte() ? h->getCte() : EMAIL_CTE_7BIT);
    if (EMAIL_DispositionType *d = h->getContentDisposition()) {
        if (!d->mFileName.isEmpty()) {
            QString name;
            EMAIL_Util::decode_2047_String(d->mFileName, name, 0);
            out.setDispFileName(name);
        }
        out.setDispType(d->mType);
    }
    out.setLocation(QString::fromLatin1(h->getContentLocation()));
    out.setID(QString::fromLatin1(h->getContentId()));
    if (!h->isAttDownloaded())
        out.setNoAttDownloaded();
    if (!h->getASAttName().isEmpty())
        out.setASAttName(QString::fromLatin1(h->getASAttName()));
    out.setAttSize(h->getAttSize());
    if (!h->getPartID().isEmpty())
        out.setPartID(QString::fromLatin1(h->getPartID()));
}

void EMAIL_MIME::addMultiPart(const EMAIL_MultiPart &part, int position)
{
    mulitPartToEntity(part, *m_message, position);
}

bool EMAIL_MIME::setMultiPart(const EMAIL_MultiPart &part, int position, bool replace)
{
    if (replace)
        m_message->body()->removeBodyPart(position);
    addMultiPart(part, position);
    return true;
}

// Builds a new node from part, which is only read and stays with its caller. A container is
// attached to target before its children are converted, a leaf after its body is set.
void EMAIL_MIME::mulitPartToEntity(const EMAIL_MultiPart &part, EMAIL_Entity &target, int position)
{
    auto *bp = new EMAIL_BodyPart(QCString(), target.body());
    setHeadFromMultiPart(part, bp->header());
    if (isMultipartType(part.getType(), part.getSubType())) {
        target.body()->addBodyPart(bp, position);
        for (int i = 0; i < part.getSubMultiPartCount(); ++i)
            if (const EMAIL_MultiPart *sub = part.getSubMultiPart(i))
                mulitPartToEntity(*sub, *bp, -1);
        return;
    }
    if (part.isInMemory()) {
        const QByteArray &b = part.rawBody();
        // These bytes are already encoded with the CTE that was just written to the header, so
        // they go in unchanged.
        bp->body()->setString(EMAIL_Util::asText(b));
    } else {
        QString path;
        int offset, length;
        bool encoded;
        part.getBodyInfo(path, offset, length, encoded);
        bp->body()->setBodyInfo(path, offset, length, encoded);
    }
    target.body()->addBodyPart(bp, position);
}

void EMAIL_MIME::setHeadFromMultiPart(const EMAIL_MultiPart &part, EMAIL_Header *h)
{
    // The texts decide here: a part that has type numbers but no texts gets no type written.
    if (!part.getTypeStr().isEmpty() && !part.getSubTypeStr().isEmpty()) {
        EMAIL_ContentType *ct = h->contentType();
        ct->setTypeStr(part.getTypeStr().toLatin1());
        ct->setSubTypeStr(part.getSubTypeStr().toLatin1());
        ct->setCharset(part.getCharset());
        // A container gets a new boundary; the one stored in the part is not carried over.
        if (isMultipartType(part.getType(), part.getSubType()))
            ct->createBoundary();
    }
    if (!part.getMethod().isEmpty())
        h->contentType()->setMethod(part.getMethod().toLatin1());
    QCString name;
    EMAIL_Util::encode_2047_String(part.getName(), part.getCharset(), name);
    if (!name.isEmpty())
        h->contentType()->setName(name);
    h->setCte(part.getCTE());
    if (!part.getDescription().isEmpty())
        h->setContentDescription(part.getDescription().toLatin1());
    QCString file;
    EMAIL_Util::encode_2047_String(part.getDispFileName(), part.getCharset(), file);
    if (!file.isEmpty()) {
        EMAIL_DispositionType *d = h->contentDisposition();
        d->setFileName(file);
        d->setType(part.getDispType());
    }
    if (!part.getID().isEmpty())
        h->setContentId(part.getID().toLatin1());
    if (!part.getLocation().isEmpty())
        h->setContentLocation(part.getLocation().toLatin1());
    if (!part.isAttDownloaded())
        h->setAttUndownloaded();
    if (!part.getASAttName().isEmpty())
        h->setASAttName(part.getASAttName().toLatin1());
    if (part.getAttSize() > 0)
        h->setAttSize(part.getAttSize());
    if (!part.getPartID().isEmpty())
        h->setPartID(part.getPartID().toLatin1());
}

bool EMAIL_MIME::hasAttachment() const
{
    int type = getType(), sub = getSubType();
    if (type == 0 || (type == EMAIL_TYPE_TEXT && sub == EMAIL_SUBTYPE_PLAIN)
        || (type == EMAIL_TYPE_MULTIPART && sub == EMAIL_SUBTYPE_ALTERNATIVE))
        return false;
    if (isMultipartType(type, sub))
        return getMultiPartCount() > 1;
    EMAIL_Body *body = m_message->body();
    if (body->isInMemory()) {
        const QCString &t = static_cast<const EMAIL_BaseComponent *>(body)->getMessage();
        QCString text = EMAIL_Util::asText(t);
        // In a body under 47 bytes the CR LF pairs are removed before the test, so one made of two
        // line ends counts as empty.
        if (text.size() < 47)
            text.replace("\r\n", "");
        return !text.isEmpty();
    }
    QString path;
    int offset, length;
    bool encoded;
    body->getBodyInfo(path, offset, length, encoded);
    return length != 0;
}

// A leading multipart/alternative holds the message text in several forms and is not counted: an
// alternative part followed by two files gives 3 - 1 = 2.
int EMAIL_MIME::getAttachNum() const
{
    int type = getType(), sub = getSubType();
    if (type == 0)
        return 1;
    if ((type == EMAIL_TYPE_TEXT && sub == EMAIL_SUBTYPE_PLAIN) || (type == EMAIL_TYPE_MULTIPART && sub == EMAIL_SUBTYPE_ALTERNATIVE))
        return 0;
    if (!isMultipartType(type, sub))
        return 1;
    EMAIL_MultiPart part0;
    if (!getMultiPart(0, part0))
        return 0;
    int n = getMultiPartCount();
    if (part0.getType() == EMAIL_TYPE_MULTIPART && part0.getSubType() == EMAIL_SUBTYPE_ALTERNATIVE)
        --n;
    return n;
}

bool EMAIL_MIME::isCompleteMessage() const
{
    // A message without the truncation field was never truncated.
    int truncated = getBodyTruncated();
    if (truncated != 0 && truncated != -1)
        return false;
    // The flags of top-level parts are checked; a part that cannot be read makes the message
    // incomplete too.
    for (int i = 0; i < getMultiPartCount(); ++i) {
        EMAIL_MultiPart part;
        if (!getMultiPart(i, part) || !part.isAttDownloaded())
            return false;
    }
    return true;
}

int EMAIL_MIME::getBody(QFile *out) const
{
    if (isMultipartType(getType(), getSubType()))
        return 0;
    return EMAIL_BasicMsg::getBody(out);
}

int EMAIL_MIME::getBody(QString &out, int charset) const
{
    QString id;
    return getBodyOrPartId(out, id, 0, charset);
}

int EMAIL_MIME::getBodyPartId(QString &id) const
{
    QString body;
    return getBodyOrPartId(body, id, 1, 0);
}

// Finds the message text and delivers the text itself for mode 0, or its part id otherwise. The
// result is 0 even when no text part is found, and the outputs may then keep their incoming
// values.
int EMAIL_MIME::getBodyOrPartId(QString &body, QString &id, int mode, int charset) const
{
    int type = getType(), sub = getSubType();
    if (type != EMAIL_TYPE_MULTIPART) {
        if (type == 0 || (type == EMAIL_TYPE_TEXT && sub == EMAIL_SUBTYPE_PLAIN)) {
            if (mode == 0)
                return EMAIL_BasicMsg::getBody(body, charset ? charset : getCharset());
            id.clear();
        }
        return 0;
    }
    if (getMultiPartCount() < 1)
        return 0;
    EMAIL_MultiPart part0;
    if (!getMultiPart(0, part0))
        return 0;
    // chosen points into part0, which owns its children, so it must not outlive part0.
    const EMAIL_MultiPart *chosen = &part0;
    // In an alternative message a nested first part may be of any kind; elsewhere it must itself
    // be an alternative. So mixed(alternative(plain, html), pdf) picks plain, while
    // mixed(related(html, gif), pdf) picks nothing.
    if (sub == EMAIL_SUBTYPE_ALTERNATIVE) {
        if (part0.getSubMultiPartCount() > 0)
            chosen = part0.getSubMultiPart(0);
    } else if (part0.getSubMultiPartCount() > 0) {
        if (part0.getSubType() != EMAIL_SUBTYPE_ALTERNATIVE)
            return 0;
        chosen = part0.getSubMultiPart(0);
    } else if (isMultipartType(part0.getType(), part0.getSubType())) {
        return 0;
    }
    if (mode == 0)
        chosen->getTextBody(body, charset);
    else
        id = chosen->getPartID();
    return 0;
}

int EMAIL_MIME::getICalendar(QFile *out) const
{
    QString id;
    return getCalendarOrPartId(out, id, 0);
}

int EMAIL_MIME::getCalendarPartId(QString &id) const { return getCalendarOrPartId(nullptr, id, 1); }

// Searches the parts of an alternative message, or the children of an alternative that comes first
// in another multipart. Mode 0 writes the calendar to out, other modes set id, where the last
// match wins. The result is 0 also when there is no calendar.
int EMAIL_MIME::getCalendarOrPartId(QFile *out, QString &id, int mode) const
{
    id.clear();
    int type = getType(), sub = getSubType();
    auto handle = [&](const EMAIL_MultiPart &p) {
        if (p.getType() != EMAIL_TYPE_TEXT || p.getSubType() != EMAIL_SUBTYPE_CALENDAR)
            return;
        if (mode == 0) {
            if (out)
                p.getBody(out);
        } else {
            id = p.getPartID();
        }
    };
    if (type == EMAIL_TYPE_MULTIPART && sub == EMAIL_SUBTYPE_ALTERNATIVE) {
        for (int i = 0; i < getMultiPartCount(); ++i) {
            EMAIL_MultiPart p;
            if (!getMultiPart(i, p))
                return 0;
            handle(p);
        }
        return 0;
    }
    if (type == EMAIL_TYPE_MULTIPART) {
        EMAIL_MultiPart p0;
        if (getMultiPart(0, p0) && p0.getSubType() == EMAIL_SUBTYPE_ALTERNATIVE)
            for (int i = 0; i < p0.getSubMultiPartCount(); ++i)
                handle(*p0.getSubMultiPart(i));
        return 0;
    }
    if (type == EMAIL_TYPE_TEXT && sub == EMAIL_SUBTYPE_CALENDAR && mode == 0 && out)
        return EMAIL_BasicMsg::getBody(out);
    return 0;
}

// Fills two parts owned by the caller; both pointers must be valid. If the calendar file cannot be
// opened the result is -1, with the text part already complete.
int EMAIL_MIME::getIcsPart(const QString &icsFile, const QString &text, const QString &method,
                           EMAIL_MultiPart *textPart, EMAIL_MultiPart *calendarPart)
{
    textPart->setType(EMAIL_TYPE_TEXT);
    textPart->setSubType(EMAIL_SUBTYPE_PLAIN);
    textPart->setCharset(EMAIL_CHARSET_UTF8);
    // The description is built with bare line feeds; an 8bit part carries its lines as CR LF.
    QString body = text;
    // Reducing CR LF to LF first keeps the later replacement from turning "\r\n" into "\r\r\n".
    body.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // A mail line holds at most 998 octets: a longer line (a long comment typed without a break)
    // goes quoted-printable, whose soft breaks keep every line short and give back the text as is.
    bool longLine = false;
    // Length is measured in UTF-8 bytes, not characters: 600 Cyrillic letters make 1200 bytes and
    // need quoted-printable.
    for (const QString &line : body.split(QLatin1Char('\n')))
        longLine = longLine || line.toUtf8().size() > 998;
    textPart->setCTE(longLine ? EMAIL_CTE_QP : EMAIL_CTE_8BIT);
    body.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    // Charset and transfer encoding have to be set before this call, since setBody applies both.
    textPart->setBody(body, true);
    calendarPart->setType(EMAIL_TYPE_TEXT);
    calendarPart->setSubType(EMAIL_SUBTYPE_CALENDAR);
    calendarPart->setCTE(EMAIL_CTE_8BIT);
    calendarPart->setName("meeting.ics");
    calendarPart->setMethod(method);
    QFile f(icsFile);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    calendarPart->setBody(f.readAll(), false);
    return 0;
}

// Replaces the plain text of a message. raw must already be in the transfer encoding of its part;
// if another type stands where the text is expected, nothing changes.
void EMAIL_MIME::setRawBody(const QCString &raw)
{
    int type = getType(), sub = getSubType();
    auto isPlain = [](const EMAIL_MultiPart *p) {
        return p && p->getType() == EMAIL_TYPE_TEXT && p->getSubType() == EMAIL_SUBTYPE_PLAIN;
    };
    QByteArray bytes = EMAIL_Util::asText(raw);
    if (type == EMAIL_TYPE_MULTIPART && getMultiPartCount() > 0) {
        EMAIL_MultiPart part0;
        if (!getMultiPart(0, part0))
            return;
        EMAIL_MultiPart *target = nullptr;
        // The text is part 0 itself, unless part 0 is an alternative nested in another kind of
        // multipart; then it is that alternative's first child.
        if (sub == EMAIL_SUBTYPE_ALTERNATIVE || part0.getSubType() != EMAIL_SUBTYPE_ALTERNATIVE
            || part0.getType() != EMAIL_TYPE_MULTIPART)
            target = isPlain(&part0) ? &part0 : nullptr;
        else
            target = isPlain(part0.getSubMultiPart(0)) ? part0.getSubMultiPart(0) : nullptr;
        if (!target)
            return;
        target->setBody(bytes, true);
        // target lies inside part0, which is a copy, so the message changes when part0 replaces
        // the old node.
        setMultiPart(part0, 0, true);
        return;
    }
    if (type == EMAIL_TYPE_TEXT && sub == EMAIL_SUBTYPE_PLAIN)
        m_message->body()->setString(bytes);
}

// Parses a file as one entity and converts it while the buffer is still open. File-backed parts of
// out refer to path, so the file has to stay in place while they are used.
int EMAIL_MIME::convertFileToMulitPart(const QString &path, EMAIL_MultiPart &out)
{
    FILE *fp = nullptr;
    char *map = nullptr;
    int len = 0;
    if (EMAIL_Util::openBuffer(path, fp, map, len) != 0)
        return -1;
    auto *entity = new EMAIL_BodyPart;
    entity->parse(map, 0, len, path);
    entityToMulitPart(entity, out);
    EMAIL_Util::closeBuffer(fp, map, len);
    delete entity;
    return 0;
}
