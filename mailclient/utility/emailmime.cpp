/*
 * Turns the text of a mail message into a tree of entities, headers, fields and bodies, and writes
 * such a tree back as text. An entity cuts its bytes into header and body, the header makes a
 * field object for each logical line, and the body then asks the parsed content type whether it
 * holds an enclosed message, a list of parts or a leaf. The bytes live either in memory, where
 * bodies and parts are windows on a shared string held through mStore, or in a file, where a body
 * records path, offset and length and maps the file again to write it. Typed fields are parsed on
 * demand, and their assemble() rebuilds the value from members when mParsed is set; otherwise the
 * value stands as it was read. Header parsing has to come before body parsing, because the body's
 * treatment depends on the header.
 */
#include "emailmime.h"
#include "hexdigit.h"

#include <QFile>

#include <algorithm>
#include <cstdlib>
#include <sys/mman.h>

// ---- text windows -------------------------------------------------------------------------

void EMAIL_BaseComponent::setWindow(const QCString &store, const char *data, int length)
{
    // An empty range points at nothing worth keeping alive, so it becomes an ordinary empty text
    // and no store is recorded.
    if (length <= 0) {
        setString(QCString(data, 0));
        return;
    }
    // fromRawData() shares the bytes without copying or owning them, so they stay valid only as
    // long as the string they lie in does.
    setString(QCString::fromRawData(data, length));
    // Assigned after setString(), because EMAIL_Body::setString() clears mStore. This reference is
    // what keeps the window's bytes alive.
    mStore = store;
}

// Decides by address whether the text still lies wholly within the store: with a store of 500
// bytes at 1000, a text of 300 bytes at 1200 ends at 1500 and counts, one of 301 bytes does not. A
// text replaced since by an ordinary string has its own buffer and so is no window, even while
// mStore is still set.
bool EMAIL_BaseComponent::isWindow() const
{
    if (mStore.isNull() || mText.isEmpty())
        return false;
    const auto text = reinterpret_cast<quintptr>(mText.constData());
    const auto store = reinterpret_cast<quintptr>(mStore.constData());
    return text >= store && text + quintptr(mText.size()) <= store + quintptr(mStore.size());
}

// Gives the component a text that no longer depends on the store. It can be const because it
// changes where the bytes live, not what they say.
void EMAIL_BaseComponent::ownText() const
{
    if (mStore.isNull())
        return;
    // Built from pointer and size to force a real copy; assigning the string would share the same
    // raw pointer. It has to happen before the store is released, or the text would point at bytes
    // that may be gone.
    if (isWindow())
        mText = QCString(mText.constData(), mText.size());
    mStore.clear();
}

// ---- fields -------------------------------------------------------------------------------

void EMAIL_Field::assemble()
{
    // A field with an empty value ends up with empty text and so vanishes from the assembled
    // header. "Subject" with the value "Hi" becomes "Subject: Hi" and a CRLF.
    mText.clear();
    if (!mValue.isEmpty())
        mText = mName + ": " + mValue + "\r\n";
}

QCString EMAIL_Address::getRouteAddress(const QCString &text)
{
    QCString r = text;
    if (text.startsWith('"')) {
        for (int i = 1; i < text.size(); ++i) {
            // A quote behind a backslash is part of the name and doesn't end it.
            if (text[i] == '"' && text[i - 1] != '\\') {
                r = text.mid(i + 1);
                break;
            }
        }
    }
    int lt = r.indexOf('<');
    int gt = r.indexOf('>');
    if (lt >= 0 && gt >= 0)
        r = r.mid(lt + 1, gt - lt - 1);
    return r;
}

void EMAIL_AddrList::clear()
{
    // The list owns its addresses, so pointers taken from it are dead after this call.
    qDeleteAll(mAddressList);
    mAddressList.clear();
}

namespace {

// Where an address list's reader stands: inside a quoted string, a comment or angle brackets a
// comma or colon belongs to the address ("Smith, John" <john@example.org> is one address).
struct AddressNesting {
    bool quoted = false, angle = false;
    int comment = 0;
    bool inside() const { return quoted || angle || comment > 0; }
    // Takes the character at i; a backslash inside quotes takes the character after it too.
    void take(const QCString &v, int &i)
    {
        const char c = v[i];
        // Inside quotes, parentheses and angle brackets are plain characters; nothing but the
        // closing quote changes the state.
        if (quoted) {
            // Moving i also moves the caller's loop index, so the escaped character is never
            // looked at as a separator or a closing quote.
            if (c == '\\' && i + 1 < v.size())
                ++i;
            else if (c == '"')
                quoted = false;
        } else if (c == '"') {
            quoted = true;
        } else if (c == '(') {
            // Comments nest, so they are counted: "(a (b) c)" goes 1, 2, 1, 0 and commas stay
            // protected until the outer one closes.
            ++comment;
        } else if (c == ')' && comment > 0) {
            // A stray ")" outside a comment matches no branch and is ignored, which keeps the
            // count from going below zero.
            --comment;
        } else if (c == '<') {
            angle = true;
        } else if (c == '>') {
            angle = false;
        }
    }
};

// Where a quote, comment or angle bracket that is never closed stands in an address list: the
// start of the address it begins in, or the list's length when all are closed. From there on the
// list is split at every comma as written (else one stray quote would join every later address
// to its own, and those recipients would be dropped without a word).
int unclosedAddressFrom(const QCString &v)
{
    const int n = v.size();
    AddressNesting nest;
    // start is where the current address begins; openedIn is the start of the address whose mark
    // is still open, or n while nothing is open.
    int start = 0, openedIn = n;
    for (int i = 0; i < n; ++i) {
        // Read before take(), which may move i past an escaped character.
        const char c = v[i];
        const bool wasInside = nest.inside();
        nest.take(v, i);
        // Separators count only if the reader was outside before this character. For a@x, "b@y,
        // c@z the first comma sets start to 4, the quote opens there, the second comma is skipped,
        // and 4 is returned.
        if (!wasInside && (c == ',' || c == ':' || c == ';'))
            start = i + 1;
        if (!wasInside && nest.inside())
            openedIn = start;
        else if (!nest.inside())
            openedIn = n;
    }
    return nest.inside() ? openedIn : n;
}

} // namespace

// Cuts the value into addresses and groups in one pass, with s marking where the current one
// begins. The old list is dropped first, so parsing again after a new value doesn't mix the two.
// An empty value returns before mParsed is set.
void EMAIL_AddrList::parse()
{
    clear();
    if (mValue.isEmpty())
        return;
    const int n = mValue.size();
    int s = 0;
    AddressNesting nest;
    const int plainFrom = unclosedAddressFrom(mValue);
    for (int i = 0; i < n; ++i) {
        const char c = mValue[i];
        // From an unclosed mark on, the list is split as written (see unclosedAddressFrom).
        if (i < plainFrom)
            nest.take(mValue, i);
        // Commas and colons within quotes, comments or brackets are passed over here, so they stay
        // part of the address.
        if (nest.inside() && i < n - 1)
            continue;
        // A colon outside nesting begins a group: "team: a@x, b@y;" gives one entry named "team"
        // with two member texts, rather than two separate addresses.
        if (c == ':' && !nest.quoted) {
            auto *group = new EMAIL_Address;
            group->mKind = EMAIL_Address::GROUP;
            group->mGroupName = mValue.mid(s, i - s);
            // A group that lacks its semicolon takes the rest of the list as its members.
            int semi = mValue.indexOf(';', i + 1);
            int stop = semi < 0 ? n : semi;
            group->mTexts = EMAIL_Util::split(",", mValue.mid(i + 1, stop - i - 1), true);
            mAddressList.append(group);
            // Continues at the semicolon, so the members just taken aren't read again as single
            // addresses.
            i = stop;
            s = stop + 1;
            continue;
        }
        if (c == ',' || i == n - 1) {
            auto *single = new EMAIL_Address;
            // At a comma the address ends before i, at the end of the list it includes i. For
            // "a@x,b@y" the comma at 3 gives three characters from 0, and the last character at 6
            // gives three characters from 4.
            single->mTexts.append(mValue.mid(s, (c == ',' ? i : i + 1) - s).trimmed());
            mAddressList.append(single);
            s = i + 1;
        }
    }
    mParsed = 1;
}

void EMAIL_AddrList::assemble()
{
    // An address list that was never parsed keeps its value exactly as read; a parsed one is
    // rebuilt, with its white space and line folding normalised.
    if (mParsed) {
        mValue.clear();
        for (int i = 0; i < mAddressList.size(); ++i) {
            const EMAIL_Address *a = mAddressList[i];
            // The break followed by a tab folds the header line, which
            // EMAIL_Header_Parser::nextField() reads back as one field.
            if (i)
                mValue += ",\r\n\t";
            if (a->mKind == EMAIL_Address::GROUP) {
                QCString members;
                for (int k = 0; k < a->mTexts.size(); ++k)
                    members += (k ? "," : "") + a->mTexts[k];
                mValue += a->mGroupName + ": " + members + ";";
            } else if (!a->mTexts.isEmpty()) {
                mValue += a->mTexts.first();
            }
        }
    }
    EMAIL_Field::assemble();
}

// Returns a parameter without its quotes, or a null string when it is missing. The lookup is exact
// and parse() stores names in lower case, so name has to be given in lower case.
QCString EMAIL_ContentType::param(const QCString &name) const
{
    auto it = mParams.find(name);
    if (it == mParams.end())
        return QCString();
    QCString out;
    EMAIL_Util::stripChar('"', it.value(), out);
    return out;
}

namespace {

QCString unquoteOnce(const QCString &v)
{
    // The length test keeps a lone quote from counting as both the opening and the closing one.
    // One pair comes off, so ""x"" becomes "x".
    return (v.size() >= 2 && v.startsWith('"') && v.endsWith('"')) ? v.mid(1, v.size() - 2) : v;
}

QCString percentDecode(const QCString &v)
{
    QCString out;
    for (int i = 0; i < v.size(); ++i) {
        int hi, lo;
        // "%41" has the digits 4 and 1 and becomes 4 << 4 | 1 = 65, the letter A. An escape that
        // is cut short or holds other characters, such as "%4" or "%zz", is copied through
        // unchanged.
        if (v[i] == '%' && i + 2 < v.size() && (hi = Plat_hexDigit(v[i + 1])) >= 0 && (lo = Plat_hexDigit(v[i + 2])) >= 0) {
            out += static_cast<char>(hi << 4 | lo);
            i += 2;
        } else {
            out += v[i];
        }
    }
    return out;
}

// One parameter as read from the text, before the sections of a continued value are joined.
struct RawParam {
    QCString name;    // lower case, without any RFC 2231 marks
    QCString value;   // unquoted and unescaped
    bool quoted = false;
    int section = -1; // continuation number, -1 for none
    // Set when the name ended in "*", which means the value carries percent escapes.
    bool extended = false;
};

// A parameter list as mail programs write it: ";" separates parameters only outside quotes, a
// quoted value ends at its closing quote (a backslash escapes the next character), and the RFC
// 2231 forms (name*=charset'lang'%XX, continuations name*0=, name*1*=) are joined and decoded.
// Values come back in the form the getters expect: quoted, or as they stood when unquoted. A value
// in a named charset becomes an RFC 2047 word, which the name getters already decode with that
// charset's table.
QList<QPair<QCString, QCString>> parseParams(const QCString &text)
{
    // The work is done in two steps: the text is first cut into raw parameters, then plain ones
    // are passed on and numbered sections are joined. Joining has to wait because sections may
    // come in any order.
    QList<RawParam> raw;
    const int n = text.size();
    int i = 0;
    while (i < n) {
        // Skips separators as well as blanks, so doubled or trailing semicolons produce no empty
        // parameters.
        while (i < n && (text[i] == ';' || text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n'))
            ++i;
        if (i >= n)
            break;
        int nameStart = i;
        while (i < n && text[i] != '=' && text[i] != ';')
            ++i;
        RawParam p;
        p.name = text.mid(nameStart, i - nameStart).trimmed().toLower();
        if (i < n && text[i] == '=') {
            ++i;
            while (i < n && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n'))
                ++i;
            if (i < n && text[i] == '"') {
                p.quoted = true;
                // A semicolon within the quotes stays in the value. Without a closing quote the
                // value runs to the end of the text.
                for (++i; i < n && text[i] != '"'; ++i) {
                    if (text[i] == '\\' && i + 1 < n)
                        ++i;
                    p.value += text[i];
                }
                if (i < n)
                    ++i;   // the closing quote
                while (i < n && text[i] != ';')
                    ++i;   // whatever stands after the closing quote is not part of the value
            } else {
                int valueStart = i;
                while (i < n && text[i] != ';')
                    ++i;
                p.value = text.mid(valueStart, i - valueStart).trimmed();
            }
        }
        // Text such as "=x" has no name to store it under and is dropped. The index has already
        // moved past it, so the loop still advances.
        if (p.name.isEmpty())
            continue;
        const int star = p.name.indexOf('*');
        // A name that begins with "*" has nothing in front of the mark and is treated as a plain
        // name.
        if (star > 0) {
            QCString marks = p.name.mid(star + 1);
            p.name = p.name.left(star);
            // "name*" has empty marks and is a single extended value; "name*1*" is extended
            // section 1; "name*1" is section 1 taken literally.
            p.extended = marks.isEmpty() || marks.endsWith('*');
            if (marks.endsWith('*'))
                marks.chop(1);
            bool ok = false;
            int section = marks.toInt(&ok);
            // Empty marks mean the one and only section, number 0. Marks that are no number from 0
            // to 999 give -2, and the parameter is skipped.
            p.section = marks.isEmpty() ? 0 : (ok && section >= 0 && section < 1000 ? section : -2);
            if (p.section == -2)
                continue;
        }
        raw.append(p);
    }

    QList<QPair<QCString, QCString>> out;
    QList<QCString> plainNames;
    // Plain parameters go out first and their names are remembered, since the joining step below
    // gives way to them.
    for (const RawParam &p : raw) {
        if (p.section >= 0)
            continue;
        plainNames.append(p.name);
        // Quotes are put back around a value that had them; the escapes within it have already
        // been resolved.
        out.append(qMakePair(p.name, p.quoted ? '"' + p.value + '"' : p.value));
    }
    QList<QCString> joined;
    for (const RawParam &first : raw) {
        // The first section found for a name handles the whole name; its other sections are then
        // passed over.
        if (first.section < 0 || joined.contains(first.name))
            continue;
        joined.append(first.name);
        // The map sorts by section number, whatever the order in the text, and the first of two
        // sections with the same number wins. The pointers stay valid because raw isn't changed
        // any more.
        QMap<int, const RawParam *> sections;
        for (const RawParam &p : raw)
            if (p.section >= 0 && p.name == first.name && !sections.contains(p.section))
                sections.insert(p.section, &p);
        QCString charset, bytes;
        int expect = 0;
        // Joining stops at the first gap: of sections 0, 1 and 3 the last is left out. If section
        // 0 is missing, the value comes out empty.
        for (auto it = sections.constBegin(); it != sections.constEnd() && it.key() == expect; ++it, ++expect) {
            QCString v = it.value()->value;
            if (it.value()->extended) {
                // The charset and language prefix stands in section 0 alone; an apostrophe in a
                // later section is ordinary text.
                if (expect == 0) {
                    // utf-8'en'a%20b splits at the two apostrophes into the charset utf-8 and the
                    // text a%20b, which decodes to "a b". With fewer than two apostrophes there is
                    // no prefix and the whole value is text.
                    int q1 = v.indexOf('\'');
                    int q2 = q1 < 0 ? -1 : v.indexOf('\'', q1 + 1);
                    if (q2 >= 0) {
                        charset = v.left(q1).trimmed();
                        v = v.mid(q2 + 1);
                    }
                }
                v = percentDecode(v);
            }
            // Sections are joined as bytes and the charset is applied to the whole, so a multibyte
            // character split between two sections comes back intact.
            bytes += v;
        }
        if (plainNames.contains(first.name))
            continue;   // a plain value of the same name is what other readers show; keep it
        // A named charset decides even over bytes that are all 7-bit: ISO-2022-JP and UTF-7 text is.
        const QCString lower = charset.toLower();
        const bool named = !charset.isEmpty() && lower != "us-ascii" && lower != "ascii";
        // Base64 lets the word carry whatever bytes came out: C3 A9 in utf-8 becomes
        // =?utf-8?b?w6k=?=. Without a named charset the bytes are passed on bare.
        QCString value = named ? "=?" + charset + "?b?" + bytes.toBase64() + "?=" : bytes;
        out.append(qMakePair(first.name, '"' + value + '"'));
    }
    return out;
}

} // namespace

// Splits "type/subtype; parameters" into members. An empty value leaves the field unparsed.
void EMAIL_ContentType::parse()
{
    if (mValue.isEmpty())
        return;
    int n = mValue.size();
    // The slash is looked for before the first semicolon only, so one inside a parameter isn't
    // taken for the separator. In "text/html; charset=x" the semicolon is at 9 and the slash at 4,
    // which gives "text" and "html".
    int semi = mValue.indexOf(';');
    int stop = semi < 0 ? n : semi;
    int t = -1;
    if (!mValue.startsWith(';'))
        for (int i = 0; i < stop; ++i)
            if (mValue[i] == '/')
                t = i;
    int p;
    if (t > 0) {
        mTypeStr = mValue.left(t).trimmed();
        mSubTypeStr = mValue.mid(t + 1, stop - t - 1).trimmed();
        p = stop;
    } else {
        // Without a usable slash the type falls back to text/plain and the whole value is read as
        // parameters, so a bare "charset=x" still takes effect.
        mTypeStr = "text";
        mSubTypeStr = "plain";
        p = 0;
    }
    mType = EMAIL_Util::typeStrToEnum(mTypeStr);
    mSubType = EMAIL_Util::subTypeStrToEnum(mSubTypeStr);
    mParsed = 1;
    QCString params;
    // Three cases: parameters after the semicolon, a type with nothing behind it, which is
    // finished here, and a value without a type, which is all parameters.
    if (p < n && mValue[p] == ';')
        params = mValue.mid(p + 1);
    else if (p != 0)
        return;
    else
        params = mValue;
    // A parameter given twice keeps its last value.
    for (const auto &param : parseParams(params))
        mParams[param.first] = param.second;
    if (mParams.contains("boundary")) {
        // Exactly one pair of quotes comes off: a boundary of one or two characters, which the
        // writer puts back in quotes, must read back the same or the parts are lost.
        QCString b = mParams.value("boundary");
        if (b.size() >= 2 && b.startsWith('"') && b.endsWith('"'))
            b = b.mid(1, b.size() - 2);
        mBoundary = b;
    }
}

void EMAIL_ContentType::assemble()
{
    // Returns before the base class runs, so the field's existing text is left alone when there is
    // no complete type to write.
    if (mTypeStr.isEmpty() || mSubTypeStr.isEmpty())
        return;
    if (mParsed) {
        mValue = mTypeStr + "/" + mSubTypeStr;
        // The boundary comes from mBoundary, not from the map, so one made by createBoundary() is
        // the one written. The loop below skips the map's copy, or the parameter would appear
        // twice.
        if (!mBoundary.isEmpty())
            mValue += ";Boundary=\"" + mBoundary + "\"";
        for (auto it = mParams.constBegin(); it != mParams.constEnd(); ++it) {
            if (it.key() == "boundary")
                continue;
            QCString v;
            // Map values can carry quotes from parsing or come bare from a setter; stripping them
            // first gives one pair either way.
            EMAIL_Util::stripChar('"', it.value(), v);
            mValue += ";\r\n\t" + it.key() + "=\"" + v + "\"";
        }
    }
    EMAIL_Field::assemble();
}

void EMAIL_ContentType::createBoundary()
{
    // The counter changes the seed, so two boundaries made within the same second don't start from
    // the same one.
    static unsigned counter = 0;
    ++counter;
    std::srand(static_cast<unsigned>(std::time(nullptr)) + counter);
    // Twelve dashes and 24 hex digits make 36 characters, within the 70 that MIME allows for a
    // boundary.
    QCString b(12, '-');
    for (int i = 0; i < 24; ++i)
        b += Plat_hexChar(unsigned(std::rand()));
    mBoundary = b;
}

// Like the setters below, this marks the field as parsed, so that assemble() builds the value from
// the members. A value that came with a message therefore has to be parsed before a setter is
// called, as EMAIL_Header::contentType() does.
bool EMAIL_ContentType::setType(int type)
{
    mType = type;
    mParsed = 1;
    return EMAIL_Util::typeEnumToStr(type, mTypeStr);
}

bool EMAIL_ContentType::setSubType(int subtype)
{
    mSubType = subtype;
    mParsed = 1;
    return EMAIL_Util::subTypeEnumToStr(subtype, mSubTypeStr);
}

void EMAIL_ContentType::setTypeStr(const QCString &t)
{
    mTypeStr = t;
    mType = EMAIL_Util::typeStrToEnum(t);
    mParsed = 1;
}

void EMAIL_ContentType::setSubTypeStr(const QCString &t)
{
    mSubTypeStr = t;
    mSubType = EMAIL_Util::subTypeStrToEnum(t);
    mParsed = 1;
}

void EMAIL_ContentType::setName(const QCString &name)
{
    mParams["name"] = name;
    mParsed = 1;
}

void EMAIL_ContentType::setStart(const QCString &start)
{
    mParams["start"] = start;
    mParsed = 1;
}

int EMAIL_ContentType::getCharset() const { return EMAIL_Util::charsetStrToEnum(param("charset")); }

// A charset number without a known name leaves the parameter as it was and returns false.
bool EMAIL_ContentType::setCharset(int charset)
{
    QCString text;
    bool ok = EMAIL_Util::charsetEnumToStr(charset, text);
    if (ok)
        mParams["charset"] = text;
    mParsed = 1;
    return ok;
}

void EMAIL_ContentType::setCharset(const QCString &charset)
{
    mParams["charset"] = charset;
    mParsed = 1;
}

void EMAIL_ContentType::setMethod(const QCString &method)
{
    // Kept both as a member and as a parameter; the parameter is what assemble() writes out.
    mMethod = method;
    mParams["method"] = method;
    mParsed = 1;
}

void EMAIL_DispositionType::parse()
{
    QCString type, rest;
    EMAIL_Util::split(";", mValue, type, rest, true);
    // Anything that doesn't mention "attachment" counts as inline, an empty or unknown type
    // included.
    mType = type.toLower().contains("attachment") ? 1 : 0;
    if (!rest.isEmpty()) {
        // parseParams() has already joined continued and encoded forms under the plain name, so
        // one comparison finds them all. The first match is used.
        for (const auto &param : parseParams(rest))
            if (param.first == "filename") {
                mFileName = unquoteOnce(param.second);
                break;
            }
    }
    mParsed = 1;
}

// Shared by all disposition fields: while it is above zero, assemble() puts file names in quotes.
int EMAIL_DispositionType::s_sendable = 0;

void EMAIL_DispositionType::assemble()
{
    if (mParsed) {
        // A parsed field without a name gets "tmp", so a bare "inline" is written as "inline;
        // filename = tmp".
        if (mFileName.isEmpty())
            mFileName = "tmp";
        // A name that would need escapes inside quotes stays as it is.
        const bool quote = s_sendable > 0 && !mFileName.contains('"') && !mFileName.contains('\\');
        mValue = QCString(mType ? "attachment" : "inline") + "; filename = " +
                 (quote ? QCString("\"") + mFileName + "\"" : mFileName);
    }
    EMAIL_Field::assemble();
}

namespace {
// The order is the numbering of struct tm, with Sunday and January at 0: the index found here
// becomes the weekday or month. These lower-case tables are for matching, the capitalised ones
// below for writing.
const char *const kDays[] = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};
const char *const kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
const char *const kDayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char *const kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Returns a zone's offset in minutes east of UTC. The word has to be in lower case, as the
// comparisons are exact.
int zoneMinutes(const QCString &word)
{
    if (word.startsWith('+') || word.startsWith('-')) {
        if (word.size() < 3)
            return 0;
        // The weights stand for tens of hours, hours, tens of minutes and minutes: "+0530" gives 5
        // * 60 + 3 * 10 = 330. Fewer digits work too, so "-08" gives -480. Reading stops at the
        // first character that is no digit.
        static const int weights[] = {600, 60, 10, 1};
        int v = 0;
        for (int i = 0; i < 4 && i + 1 < word.size() && isdigit(static_cast<unsigned char>(word[i + 1])); ++i)
            v += (word[i + 1] - '0') * weights[i];
        return word[0] == '-' ? -v : v;
    }
    QCString three = word.left(3);
    // Names are sorted by first letter and then told apart by three letters: "edt" gives -240, any
    // other word beginning with e gives -300. A word with an unlisted first letter counts as UTC.
    switch (word.isEmpty() ? 0 : word[0]) {
    case 'u': return word.startsWith("ut") ? 0 : 480;
    case 'g': return (three == "gmt" || word == "g") ? 0 : -420;
    case 'z': return 0;
    case 'e': return three == "edt" ? -240 : -300;
    case 'c': return three == "cst" ? -360 : three == "cdt" ? -300 : -180;
    case 'm': return three == "mst" ? -420 : three == "mdt" ? -360 : -720;
    case 'p': return three == "pst" ? -480 : three == "pdt" ? -420 : 180;
    default: return 0;
    }
}

int standardOffsetMinutes()
{
    tzset();
    // timezone holds seconds west of UTC without daylight saving, so the sign is turned: 18000
    // becomes -300.
    return static_cast<int>(-timezone / 60);
}
} // namespace

EMAIL_DateTime::EMAIL_DateTime(const QCString &text, EMAIL_BaseComponent *parent) : EMAIL_Field(text, parent)
{
    // A zeroed struct tm gives assemble() and getTime() defined fields to read before parse() or
    // setTime() has filled them.
    std::memset(&mTime, 0, sizeof mTime);
    tzset();
}

// Reads "Tue, 5 Mar 2024 10:20:30 +0100" leniently: everything before the first digit is searched
// for a weekday, the rest is split at blanks and taken by position. The example gives weekday 2,
// tm_mday 5, tm_mon 2, tm_year 124 and a zone of 60 minutes.
void EMAIL_DateTime::parse()
{
    if (mValue.isEmpty())
        return;
    int n = mValue.size();
    int d = 0;
    while (d < n && !isdigit(static_cast<unsigned char>(mValue[d])))
        ++d;
    int weekday = 0;
    if (d > 2) {
        for (int i = 0; i < d; ++i) {
            char c = mValue[i];
            if ((c >= 'B' && c <= 'Y') || (c >= 'b' && c <= 'y')) {
                QCString w = mValue.mid(i, 3).toLower();
                for (int k = 0; k < 7; ++k)
                    if (w == kDays[k])
                        weekday = k;
                // Just the first word is tried; one that isn't a known weekday leaves the value at
                // Sunday.
                break;
            }
        }
    }
    QList<QCString> words = EMAIL_Util::split(" ", mValue.mid(d), true);
    // These stand in for whatever is missing or unreadable, so a damaged date still yields a
    // complete one.
    int day = 1, month = 1, year = 1970, hour = 12, minute = 0, second = 0;
    bool ok;
    if (words.size() > 0) {
        day = words[0].toInt(&ok);
        if (!ok)
            day = 1;
    }
    if (words.size() > 1) {
        QCString m = words[1].toLower();
        for (int k = 0; k < 12; ++k)
            if (m == kMonths[k])
                month = k + 1;
    }
    if (words.size() > 2) {
        year = words[2].toInt(&ok);
        if (!ok)
            year = 1970;
    }
    if (words.size() > 3) {
        QList<QCString> parts = EMAIL_Util::split(":", words[3], true);
        // The comma operator assigns the number first and then tests ok, so the fallback applies
        // when the conversion failed.
        if (parts.size() > 0 && !(hour = parts[0].toInt(&ok), ok))
            hour = 12;
        if (parts.size() > 1 && !(minute = parts[1].toInt(&ok), ok))
            minute = 0;
        // Seconds are read only when the time has exactly three parts; "10:20" leaves them at 0.
        if (parts.size() == 3 && !(second = parts[2].toInt(&ok), ok))
            second = 0;
    }
    mTime.tm_year = year - 1900;
    mTime.tm_mon = month - 1;
    mTime.tm_mday = day;
    mTime.tm_hour = hour;
    mTime.tm_min = minute;
    mTime.tm_sec = second;
    mTime.tm_wday = weekday;
    // A date without a zone leaves mZone as it was.
    if (words.size() > 4 && !words[4].isEmpty())
        mZone = zoneMinutes(words[4].toLower());
    mParsed = 1;
}

void EMAIL_DateTime::assemble()
{
    if (mParsed) {
        // The sign is printed separately, so hours and minutes are taken from the absolute value:
        // -330 gives 330, then 5 and 30, written as -0530.
        int z = mZone < 0 ? -mZone : mZone;
        char buf[96];
        // The double remainder keeps the table index in range even for negative numbers: a weekday
        // of -1 becomes 6.
        std::snprintf(buf, sizeof buf, "%s, %d %s %4d %02d:%02d:%02d %c%02d%02d", kDayNames[((mTime.tm_wday % 7) + 7) % 7],
                      mTime.tm_mday, kMonthNames[((mTime.tm_mon % 12) + 12) % 12], mTime.tm_year + 1900, mTime.tm_hour,
                      mTime.tm_min, mTime.tm_sec, mZone > 0 ? '+' : '-', (z / 60) % 24, z % 60);
        mValue = buf;
    }
    EMAIL_Field::assemble();
}

void EMAIL_DateTime::setTime(unsigned long seconds)
{
    // Zero stands for the current time.
    time_t t = seconds ? static_cast<time_t>(seconds) : std::time(nullptr);
    localtime_r(&t, &mTime);
    // The zone stored below is the standard offset, so in summer the clock time is taken an hour
    // earlier to match it. For 12:00 UTC in New York in July, 08:00 becomes 07:00, and 07:00 with
    // -0500 is 12:00 UTC again.
    if (mTime.tm_isdst > 0) {
        time_t earlier = t - 3600;
        localtime_r(&earlier, &mTime);
    }
    mZone = standardOffsetMinutes();
    mParsed = 1;
}

unsigned long EMAIL_DateTime::getTime() const
{
    // mktime() normalises the struct it is given, so it works on a copy and the field stays
    // unchanged.
    struct tm copy = mTime;
    copy.tm_isdst = 0;
    time_t t = mktime(&copy);
    // mktime() read the time as local standard time, so the difference between the local zone and
    // the field's own is added. For 12:00 +0100 on a machine at -0500 it gives 17:00 UTC, and 60 *
    // (-300 - 60) seconds take off six hours, leaving 11:00 UTC.
    return static_cast<unsigned long>(t + 60L * (standardOffsetMinutes() - mZone));
}

// ---- header -------------------------------------------------------------------------------

EMAIL_Header::~EMAIL_Header() { qDeleteAll(mFieldList); }

// Hands out one logical field per call, folded lines included. The return value says whether more
// follows, not whether out was filled: the last field comes with false, so the caller has to use
// out before it tests the result.
bool EMAIL_Header_Parser::nextField(QCString &out)
{
    int n = mText.size();
    if (mPos >= n)
        return false;
    int lf = mPos;
    for (;;) {
        lf = mText.indexOf('\n', lf);
        // A line break followed by a blank or tab is a fold inside the field, and the search goes
        // on behind it.
        if (lf < 0 || lf + 1 >= n || (mText[lf + 1] != ' ' && mText[lf + 1] != '\t'))
            break;
        ++lf;
    }
    if (lf < 0 || lf + 1 >= n) {
        out = mText.mid(mPos);
        if (lf >= 0 && lf + 1 >= n) {
            // The header's last field: its line break goes with it.
        }
        mPos = n;
        return false;
    }
    int stop = lf;
    while (stop > mPos && (mText[stop - 1] == '\r' || mText[stop - 1] == '\n'))
        --stop;
    out = mText.mid(mPos, stop - mPos);
    mPos = lf + 1;
    return mPos < n;
}

// Appends to the field list without emptying it, so parsing the same header twice would list its
// fields twice.
void EMAIL_Header::parse()
{
    if (mText.isEmpty())
        return;
    EMAIL_Header_Parser parser(mText);
    for (;;) {
        QCString text;
        bool more = parser.nextField(text);
        QCString name, value;
        EMAIL_Util::split(":", text, name, value, true);
        EMAIL_Field *f = createField(name);
        f->setString(text);
        f->setValue(value);
        // Appended before the end test, because the last field arrives together with "no more".
        mFieldList.append(f);
        if (!more)
            break;
    }
}

// Makes the field class that belongs to a name, but doesn't put it in the list: the caller owns
// the result until it is added. The typed getters cast to these classes, so a name gets a typed
// getter only if its row gives the matching kind.
EMAIL_Field *EMAIL_Header::createField(const QCString &name)
{
    struct Row {
        const char *lower;
        int kind;   // 0 plain, 1 address list, 2 date, 3 content type, 4 disposition
        const char *canonical;
    };
    static const Row rows[] = {
        {"to", 1, "To"}, {"cc", 1, "Cc"}, {"bcc", 1, "Bcc"}, {"reply-to", 1, "Reply-To"}, {"from", 1, "From"},
        {"sender", 1, "Sender"}, {"date", 2, "Date"}, {"subject", 0, "Subject"}, {"x-priority", 0, "X-Priority"},
        {"content-description", 0, "Content-Description"}, {"content-id", 0, "Content-Id"},
        {"content-transfer-encoding", 0, "Content-Transfer-Encoding"}, {"content-type", 3, "Content-Type"},
        {"mime-version", 0, "Mime-Version"}, {"content-location", 0, "Content-Location"},
        {"x-mailer", 0, "X-Mailer"}, {"content-disposition", 4, "Content-Disposition"},
        {"message-id", 0, "Message-ID"},
    };
    QCString lower = name.toLower();
    for (const Row &r : rows) {
        if (lower != r.lower)
            continue;
        EMAIL_Field *f;
        switch (r.kind) {
        case 1: f = new EMAIL_AddrList(QCString(), this); break;
        case 2: f = new EMAIL_DateTime(QCString(), this); break;
        case 3: f = new EMAIL_ContentType(QCString(), this); break;
        case 4: f = new EMAIL_DispositionType(QCString(), this); break;
        default: f = new EMAIL_Field(QCString(), this); break;
        }
        // A known name is written in the table's spelling, whatever the message used; an unknown
        // one keeps its own.
        f->setName(r.canonical);
        return f;
    }
    auto *f = new EMAIL_Field(QCString(), this);
    f->setName(name);
    return f;
}

// Finds the first field of that name, ignoring case, or returns null. The header keeps ownership.
EMAIL_Field *EMAIL_Header::getField(const QCString &name) const
{
    QCString lower = name.toLower();
    for (EMAIL_Field *f : mFieldList)
        if (f->getName().toLower() == lower)
            return f;
    return nullptr;
}

// Like getField(), but a missing field is created empty and added, so the result is never null. An
// empty field writes nothing until it gets a value.
EMAIL_Field *EMAIL_Header::field(const QCString &name)
{
    if (EMAIL_Field *f = getField(name))
        return f;
    EMAIL_Field *f = createField(name);
    mFieldList.append(f);
    return f;
}

// Takes ownership of f and replaces all fields of the same name. f must not be in the list
// already, since the removal would delete it before it is appended again.
void EMAIL_Header::addField(EMAIL_Field *f)
{
    if (!f)
        return;
    f->setParent(this);
    removeField(f->getName());
    mFieldList.append(f);
}

void EMAIL_Header::removeField(const QCString &name)
{
    // A header may carry a name more than once (Bcc, Received): every field of it goes.
    const QCString lower = name.toLower();
    for (auto it = mFieldList.begin(); it != mFieldList.end();) {
        if ((*it)->getName().toLower() == lower) {
            // Pointers that callers obtained earlier through getField() are invalid from here on.
            delete *it;
            it = mFieldList.erase(it);
        } else {
            ++it;
        }
    }
}

// The access for writing: it adds "text/plain" when the message has no type, whereas
// getContentType() leaves the header alone and returns null. EMAIL_Body::parse() relies on that
// null to leave an untyped body as it is.
EMAIL_ContentType *EMAIL_Header::contentType()
{
    EMAIL_Field *f = getField("Content-Type");
    if (!f) {
        f = createField("Content-Type");
        f->setValue("text/plain");
        mFieldList.append(f);
    }
    auto *ct = dynamic_cast<EMAIL_ContentType *>(f);
    // A setter on an unparsed value would write the defaults over what the message says.
    if (ct && !ct->isParsed())
        ct->parse();
    return ct;
}

EMAIL_DispositionType *EMAIL_Header::contentDisposition()
{
    return dynamic_cast<EMAIL_DispositionType *>(field("Content-Disposition"));
}

EMAIL_ContentType *EMAIL_Header::getContentType() const
{
    auto *ct = dynamic_cast<EMAIL_ContentType *>(getField("Content-Type"));
    if (ct && !ct->isParsed())
        ct->parse();
    return ct;
}

int EMAIL_Header::getCte() const
{
    EMAIL_Field *f = getField("Content-Transfer-Encoding");
    // Without the field the encoding is 7bit, the MIME default.
    return f ? EMAIL_Util::cteStrToEnum(f->getValue()) : EMAIL_CTE_7BIT;
}

void EMAIL_Header::assemble()
{
    // All fields are rebuilt before any text is collected, since getMessage() hands out what
    // assemble() produced.
    for (EMAIL_Field *f : mFieldList)
        f->assemble();
    // These four are written first, in this order, and the rest follow in list order. lead
    // remembers the field objects, not the names, so a second field of the same name is still
    // written by the loop below.
    static const char *const first[] = {"From", "To", "Date", "Subject"};
    QList<EMAIL_Field *> lead;
    mText.clear();
    for (const char *name : first)
        if (EMAIL_Field *f = getField(name)) {
            lead.append(f);
            mText += f->getMessage();
        }
    for (EMAIL_Field *f : mFieldList) {
        if (lead.contains(f))
            continue;
        QCString t = f->getMessage();
        // A field whose value could not be rebuilt still ends its line.
        if (!t.isEmpty() && !t.endsWith('\n'))
            t += "\r\n";
        mText += t;
    }
}

void EMAIL_Header::setAddr(const QCString &name, const QCString &value)
{
    EMAIL_Field *f = field(name);
    f->setValue(value);
    // Parsing at once makes the new addresses available and has assemble() write them in its own
    // form: "a@x,b@y" goes out with a folded line break after the comma.
    f->parse();
}

EMAIL_AddrList *EMAIL_Header::getAddr(const QCString &name) const
{
    auto *f = dynamic_cast<EMAIL_AddrList *>(getField(name));
    // Parsed on first use, so headers nobody asks for cost nothing and are written back with the
    // value they were read with.
    if (f && !f->isParsed())
        f->parse();
    return f;
}

void EMAIL_Header::setDate(unsigned long seconds)
{
    if (auto *d = dynamic_cast<EMAIL_DateTime *>(field("Date")))
        d->setTime(seconds);
}

EMAIL_DateTime *EMAIL_Header::getDate() const
{
    auto *d = dynamic_cast<EMAIL_DateTime *>(getField("Date"));
    if (d && !d->isParsed())
        d->parse();
    return d;
}

EMAIL_DispositionType *EMAIL_Header::getContentDisposition() const
{
    auto *d = dynamic_cast<EMAIL_DispositionType *>(getField("Content-Disposition"));
    if (d && !d->isParsed())
        d->parse();
    return d;
}

QCString EMAIL_Header::getPlain(const QCString &name) const
{
    EMAIL_Field *f = getField(name);
    return f ? f->getValue() : QCString();
}

// Returns 3 both for a missing field and for one that isn't a plain number, such as "1 (Highest)".
int EMAIL_Header::getXPriority() const
{
    EMAIL_Field *f = getField("X-Priority");
    if (!f)
        return 3;
    bool ok = false;
    unsigned v = f->getValue().toUInt(&ok);
    return ok ? static_cast<int>(v) : 3;
}

void EMAIL_Header::setContentDescription(const QCString &v)
{
    EMAIL_Field *f = field("Content-Description");
    f->setValue(v);
    f->setParsed(1);
}

unsigned EMAIL_Header::getUInt(const QCString &name, bool *ok) const
{
    // A missing field gives an empty string, so ok becomes false and the result 0.
    return getPlain(name).toUInt(ok);
}

void EMAIL_Header::setSmartSendInfo(unsigned folderId, unsigned messageId, unsigned length, int type)
{
    const struct { const char *name; QCString value; } rows[] = {
        {"X-BRX-Smart-Send-RefFolderID", QCString::number(folderId)},
        {"X-BRX-Smart-Send-RefMessageID", QCString::number(messageId)},
        {"X-BRX-Smart-Send-Data-Length", QCString::number(length)},
        {"X-BRX-Smart-Send-Type", QCString::number(type)},
    };
    for (const auto &r : rows) {
        EMAIL_Field *f = createField(r.name);
        f->setValue(r.value);
        // addField() replaces an earlier field of that name, so calling this again updates the
        // values rather than repeating them.
        addField(f);
    }
}

// Without the field this returns 0 and doesn't touch ok, so a caller that reads ok has to set it
// beforehand. getOperation() reads the same field but reports both missing and unreadable as -1.
int EMAIL_Header::getSmartSendType(bool *ok) const
{
    EMAIL_Field *f = getField("X-BRX-Smart-Send-Type");
    if (!f)
        return 0;
    return f->getValue().toInt(ok);
}

int EMAIL_Header::getOperation() const
{
    EMAIL_Field *f = getField("X-BRX-Smart-Send-Type");
    if (!f)
        return -1;
    bool ok = false;
    int v = f->getValue().toInt(&ok);
    return ok ? v : -1;
}

void EMAIL_Header::removeSmartDataInfo()
{
    for (const char *n : {"X-BRX-Smart-Send-RefFolderID", "X-BRX-Smart-Send-RefMessageID",
                          "X-BRX-Smart-Send-Data-Length", "X-BRX-Smart-Send-Type"})
        removeField(n);
}

int EMAIL_Header::getBodySize(bool *ok) const
{
    return getPlain("X-BRX-Message-Body-Size").toInt(ok);
}

int EMAIL_Header::getBodyTruncated(bool *ok) const
{
    EMAIL_Field *f = getField("X-BRX-Message-Body-Truncated");
    // A missing field is a normal state here: -1 with ok set to true, unlike getBodySize(), where
    // ok becomes false.
    if (!f) {
        if (ok)
            *ok = true;
        return -1;
    }
    return f->getValue().toInt(ok);
}

void EMAIL_Header::removeBodyTruncatedInfo()
{
    removeField("X-BRX-Message-Body-Size");
    removeField("X-BRX-Message-Body-Truncated");
}

void EMAIL_Header::setAttUndownloaded()
{
    setPlain("X-Attachment", "False");
    setPlain("X-BRX-AS-Attn-Undownload", "1");
}

bool EMAIL_Header::isAttDownloaded() const
{
    EMAIL_Field *f = getField("X-Attachment");
    // A message without the field counts as downloaded; just the value "false", in any case, says
    // otherwise.
    return !f || f->getValue().toUpper() != "FALSE";
}

void EMAIL_Header::setAttSize(int size)
{
    // The size is kept under two names; getAttSize() reads this first one.
    setPlain("X-Attachment-Size", QCString::number(size));
    setPlain("X-BRX-AS-Attn-Size", QCString::number(size));
}

int EMAIL_Header::getAttSize() const
{
    EMAIL_Field *f = getField("X-Attachment-Size");
    return f ? f->getValue().toInt() : -1;
}

void EMAIL_Header::setSmartForwardInfo(const QCString &uid, int folderId, int refMessageId, int length)
{
    setPlain("X-QRTN-Smart-Forward-UID", uid);
    setPlain("X-QRTN-Smart-Forward-FolderID", QCString::number(static_cast<unsigned>(folderId)));
    setPlain("X-QRTN-Smart-Forward-Ref-MessageID", QCString::number(static_cast<unsigned>(refMessageId)));
    setPlain("X-QRTN-Smart-Forward-Length", QCString::number(static_cast<unsigned>(length)));
}

// Returns true when all four fields are present. On false some of the outputs may already be
// filled, so they should be used only after true.
bool EMAIL_Header::getSmartForwardInfo(QCString &uid, int &folderId, int &refMessageId, int &length) const
{
    EMAIL_Field *f = getField("X-QRTN-Smart-Forward-UID");
    if (!f)
        return false;
    uid = f->getValue();
    int *outs[] = {&folderId, &refMessageId, &length};
    const char *names[] = {"X-QRTN-Smart-Forward-FolderID", "X-QRTN-Smart-Forward-Ref-MessageID",
                           "X-QRTN-Smart-Forward-Length"};
    for (int i = 0; i < 3; ++i) {
        EMAIL_Field *g = getField(names[i]);
        if (!g)
            return false;
        *outs[i] = g->getValue().toInt();
    }
    return true;
}

void EMAIL_Header::removeSmartForwardInfo()
{
    for (const char *n : {"X-QRTN-Smart-Forward-UID", "X-QRTN-Smart-Forward-FolderID",
                          "X-QRTN-Smart-Forward-Ref-MessageID", "X-QRTN-Smart-Forward-Length"})
        removeField(n);
}

EMAIL_Field *EMAIL_Header::getReadReceiptTo() const
{
    // The standard name is preferred, and the older one serves when it is missing.
    EMAIL_Field *f = getField("Disposition-Notification-To");
    if (!f)
        f = getField("Read-Receipt-To");
    if (f)
        f->setParsed(1);
    return f;
}

void EMAIL_Header::clearReadReceiptTo()
{
    removeField("Disposition-Notification-To");
    removeField("Read-Receipt-To");
}

// Takes the program's own bookkeeping fields out of the header before a message is sent, and Bcc
// on request so that the recipients don't see it. It changes the field list only; the text follows
// with the next assemble().
void EMAIL_Header::asSendable(bool removeBcc)
{
    removeSmartDataInfo();
    removeBodyTruncatedInfo();
    if (removeBcc)
        removeField("Bcc");
    removeField("X-BRX-AS-Attn-Undownload");
    removeField("X-BRX-AS-Attn-Name");
    removeField("X-BRX-DSN");
    removeSmartForwardInfo();
}

// ---- entity -------------------------------------------------------------------------------

EMAIL_Entity::EMAIL_Entity() : mHeader(new EMAIL_Header(QCString(), this)), mBody(new EMAIL_Body(QCString(), this)) {}

// Header and body exist from the start and have this entity as parent. The body needs that, as it
// finds its content type through its parent.
EMAIL_Entity::EMAIL_Entity(const QCString &text, EMAIL_BaseComponent *parent)
    : EMAIL_BaseComponent(text, parent), mHeader(new EMAIL_Header(QCString(), this)),
      mBody(new EMAIL_Body(QCString(), this))
{
}

EMAIL_Entity::~EMAIL_Entity()
{
    delete mHeader;
    delete mBody;
}

void EMAIL_Entity::parse() { parse(mText.constData(), 0, mText.size(), QString()); }

void EMAIL_Entity::parse(const char *data, int start, int length, const QString &path)
{
    // A null path means the bytes are in memory; otherwise data is a mapped file and start an
    // offset within it.
    const bool inMemory = path.isNull();
    if (inMemory && data != mText.constData()) {
        // Bytes from elsewhere become the entity's own text first: the parts are windows on it.
        setString(QCString(data + start, length));
        // This second call finds data equal to the entity's own text, so it goes no deeper.
        parse();
        return;
    }
    const int end = start + length;
    int p = start;
    // Empty lines before a message's header are dropped; a body part that begins with an empty
    // line has no header of its own (a digest's embedded message keeps its header that way).
    const bool bodyPart = dynamic_cast<EMAIL_BodyPart *>(this) != nullptr;
    while (!bodyPart && p < end && (data[p] == '\r' || data[p] == '\n'))
        ++p;
    // From here h moves over the header line by line. A line belongs to the header if it begins
    // with a blank, as a folded one does, or contains a colon. The first line that does neither
    // ends it, usually the empty line, but a body that follows without one is recognised too.
    int h = p;
    while (h < end) {
        int lineEnd = h;
        while (lineEnd < end && data[lineEnd] != '\n')
            ++lineEnd;
        bool blankStart = data[h] == ' ' || data[h] == '\t';
        bool colon = std::memchr(data + h, ':', lineEnd - h) != nullptr;
        if (!blankStart && !colon)
            break;
        h = lineEnd < end ? lineEnd + 1 : end;
    }
    QCString headerText(data + p, h - p);
    mHeader->setString(headerText);
    mHeader->parse();
    if (bodyPart && !mHeader->getField("Content-Type")) {
        // In a digest a part without a type is a message (RFC 2046), not plain text.
        auto *body = dynamic_cast<EMAIL_Body *>(mParent);
        // The chain upwards is part, body, entity, so the enclosing content type is two parents
        // away.
        auto *outer = body ? dynamic_cast<EMAIL_Entity *>(body->getParent()) : nullptr;
        EMAIL_ContentType *outerType = outer ? outer->header()->getContentType() : nullptr;
        if (outerType && outerType->getType() == EMAIL_TYPE_MULTIPART
            && outerType->getSubTypeStr().toLower() == "digest") {
            EMAIL_Field *f = mHeader->createField("Content-Type");
            f->setValue("message/rfc822");
            // Added before the body is parsed, so that the body already sees the message type and
            // parses an enclosed message.
            mHeader->addField(f);
        }
    }
    // Exactly one line break is the separator; further empty lines belong to the body.
    int b = h;
    if (b < end) {
        if (data[b] == '\n')
            b += 1;
        else if (data[b] == '\r' && b + 1 < end && data[b + 1] == '\n')
            b += 2;
    }
    if (inMemory) {
        if (end > b) {
            // The body gets a window on the message's bytes instead of a copy, so nesting doesn't
            // multiply the memory used. It has to be set before parse(), which works on the body's
            // own text.
            mBody->setWindow(store(), data + b, end - b);
            mBody->parse();
        }
    } else if (end - b != 0) {
        mBody->parse(data, b, end - b, path);
    }
}

// Writes header, empty line and body to the file, or puts them in mText when file is null. Returns
// 0, or -1 when writing fails.
int EMAIL_Entity::assemble(QFile *file)
{
    mHeader->assemble();
    QCString h = mHeader->getMessage();
    // The header text ends with the line break of its last field, so one more gives the empty line
    // in front of the body.
    if (h.size() > 3 && (h[h.size() - 1] == '\n' || h[h.size() - 3] == '\n'))
        h += "\r\n";
    else if (h.isEmpty() && dynamic_cast<EMAIL_BodyPart *>(this))
        h = "\r\n";   // a part without header still needs the empty line, or its body reads as one
    // Body windows hold their own reference to the old bytes through mStore, so dropping the
    // entity's text doesn't invalidate them.
    mText.clear();
    if (file) {
        if (file->write(h) != h.size())
            return -1;
        return mBody->assemble(file);
    }
    mBody->assemble(nullptr);
    mText = h + static_cast<const EMAIL_BaseComponent *>(mBody)->getMessage();
    return 0;
}

// ---- body ---------------------------------------------------------------------------------

EMAIL_Body::EMAIL_Body(const QCString &text, EMAIL_BaseComponent *parent) : EMAIL_BaseComponent(text, parent) {}

EMAIL_Body::~EMAIL_Body()
{
    qDeleteAll(mBodyPartList);
    delete mMessage;
}

void EMAIL_Body::setString(const QCString &text)
{
    // Setting a text switches the body from file to memory. The store is released because the new
    // text has no tie to it, and the text counts as already encoded for transfer.
    mText = text;
    mStore.clear();
    mInMemory = true;
    mEncoded = true;
    mLength = text.size();
}

bool EMAIL_Body::isMultipart(const EMAIL_ContentType *ct) const
{
    // Two application subtypes, 70 and 71, are split at a boundary like real multiparts.
    return ct->getType() == EMAIL_TYPE_MULTIPART
        || (ct->getType() == EMAIL_TYPE_APPLICATION && (ct->getSubType() == 70 || ct->getSubType() == 71));
}

void EMAIL_Body::parse() { parse(mText.constData(), 0, mText.size(), QString()); }

namespace {
// Multiparts and enclosed messages nest no deeper than this: each level costs stack in the parse
// and in every walk of the tree, and no mail reader's message comes near it.
const int kMaxNesting = 64;

// The bodies above this one, counted no further than the limit.
bool nestedTooDeep(const EMAIL_BaseComponent *c)
{
    int depth = 0;
    // The count starts with the given body itself and passes over the entities between bodies, so
    // 64 levels are parsed and the body at level 65 is not. Stopping at the limit keeps the walk
    // short.
    for (; c && depth <= kMaxNesting; c = c->getParent())
        if (dynamic_cast<const EMAIL_Body *>(c))
            ++depth;
    return depth > kMaxNesting;
}
} // namespace

void EMAIL_Body::parse(const char *data, int start, int length, const QString &path)
{
    if (path.isNull()) {
        mInMemory = true;
    } else {
        // The range is recorded because the map belongs to the caller; assemble() and
        // getStringFromFile() open the file again from these values.
        mInMemory = false;
        mPath = path;
        mEncoded = true;
        mOffset = start;
        mLength = length;
    }
    auto *entity = dynamic_cast<EMAIL_Entity *>(mParent);
    EMAIL_ContentType *ct = entity ? entity->header()->getContentType() : nullptr;
    if (!ct)
        return;
    if ((ct->getType() == EMAIL_TYPE_MESSAGE || isMultipart(ct)) && nestedTooDeep(this)) {
        // Kept as the bytes it came as, unparsed: the message stays whole and is written back
        // unchanged, its outer levels readable.
        qWarning("mail message: parts nested more than %d levels deep are kept unparsed", kMaxNesting);
        // Tells assemble() to write the bytes back instead of building parts, of which there are
        // none.
        mTooDeep = true;
        if (mInMemory)
            ownText();
        return;
    }
    if (ct->getType() == EMAIL_TYPE_MESSAGE && mInMemory) {
        // The enclosed message is given the text without its store, so the text has to own its
        // bytes first. In file mode an enclosed message isn't built; the body stays a byte range.
        ownText();
        delete mMessage;
        mMessage = new EMAIL_Message(mText, this);
        mMessage->parse();
        return;
    }
    if (isMultipart(ct)) {
        mBoundary = ct->getBoundary();
        const char *d = mInMemory ? mText.constData() : data;
        // In memory, positions count from the start of the body's text; in file mode they are
        // offsets in the whole file. The functions called below work with either.
        const int from = mInMemory ? 0 : start;
        const int len = mInMemory ? mText.size() : length;
        int dStart, next;
        bool last;
        // A closing delimiter with no opening one before it starts no part either.
        if (!mBoundary.isEmpty() && getBoundaryPos(d, from, from + len, dStart, next, last) && !last)
            formBodyPartList(d, from, len);
        else
            formTextPart(d, from, len, entity->header());
        return;
    }
    // For these bodies a leading or trailing line break may be content, so nothing is trimmed.
    if (keepsBytes(entity->header(), ct)) {
        ownText();
        return;
    }
    if (mInMemory) {
        if (!mText.isEmpty()) {
            // A leaf's text is copied once, already trimmed, out of the message's bytes.
            int first, last;
            stripCRLF(mText.constData(), 0, mText.size(), first, last);
            // Nothing but line breaks remained, so the body is empty.
            if (first > last)
                mText = QCString();
            else if (isWindow())
                mText = QCString(mText.constData() + first, last - first + 1);
            else
                mText = mText.mid(first, last - first + 1);
        }
        // The text is its own by now; letting go of the store allows the large message string to
        // be freed.
        mStore.clear();
    } else if (mLength > 0) {
        int first, last;
        stripCRLF(data, mOffset, mOffset + mLength, first, last);
        if (first <= last) {
            // In file mode trimming just narrows the recorded range; the file isn't touched.
            mOffset = first;
            mLength = last - first + 1;
        } else {
            mLength = 0;
        }
    }
}

// Returns the range without line breaks at either end, with last inclusive. If nothing is left,
// last is smaller than first: a lone CRLF at 0 gives first 2 and last 1.
void EMAIL_Body::stripCRLF(const char *data, int start, int end, int &first, int &last)
{
    first = start;
    while (first < end && (data[first] == '\r' || data[first] == '\n'))
        ++first;
    last = end - 1;
    while (last >= first && (data[last] == '\r' || data[last] == '\n'))
        --last;
}

// A delimiter is a line of "--", the boundary and either "--" or nothing but blanks up to the line
// end: a longer boundary that merely begins the same, or any other line starting with "--" (a
// signature), is text.
bool EMAIL_Body::getBoundaryPos(const char *data, int pos, int end, int &start, int &next, bool &last)
{
    // Finds the next delimiter from pos on. start becomes the end of the text before it, next the
    // beginning of the line after it, and last tells a closing delimiter. With the boundary b1,
    // "x", CRLF, "--b1", CRLF, "y" gives start 1 and next 9.
    const int b = mBoundary.size();
    const char *bd = mBoundary.constData();
    auto delimiterAt = [&](int i, int &after) {
        if (b == 0 || i + 2 + b > end || data[i] != '-' || data[i + 1] != '-' || std::memcmp(data + i + 2, bd, b) != 0)
            return false;
        int q = i + 2 + b;
        if (q + 1 < end && data[q] == '-' && data[q + 1] == '-') {
            after = q;
            return true;
        }
        int k = q;
        while (k < end && (data[k] == ' ' || data[k] == '\t'))
            ++k;
        // Something other than blanks follows, so "--b10" isn't taken for the boundary b1. The end
        // of the data counts as a line end.
        if (k < end && data[k] != '\n' && !(data[k] == '\r' && k + 1 < end && data[k + 1] == '\n'))
            return false;
        after = q;
        return true;
    };
    int q = -1;
    // pos is tried first because a delimiter at the very beginning has no line break in front of
    // it. The caller therefore has to pass the start of a line.
    if (delimiterAt(pos, q)) {
        start = pos;
    } else {
        for (int i = pos; i + 1 < end; ++i) {
            const void *lf = std::memchr(data + i, '\n', size_t(end - 1 - i));
            if (!lf)
                break;
            i = static_cast<int>(static_cast<const char *>(lf) - data);
            if (delimiterAt(i + 1, q)) {
                // The line break in front belongs to the delimiter, CR included. The test against
                // pos keeps a CR before the searched range from being counted.
                start = (i > pos && data[i - 1] == '\r') ? i - 1 : i;
                break;
            }
        }
    }
    if (q < 0) {
        // When nothing is found, last is set as well, so a loop that tests only last comes to an
        // end.
        start = next = mInMemory ? mText.size() : mLength;
        last = true;
        return false;
    }
    last = q + 1 < end && data[q] == '-' && data[q + 1] == '-';
    if (last)
        q += 2;
    // Skips trailing blanks and whatever else stands on the delimiter's line. A delimiter without
    // a line break puts next at the end of the data.
    const void *lf = q < end ? std::memchr(data + q, '\n', end - q) : nullptr;
    next = lf ? static_cast<int>(static_cast<const char *>(lf) - data) + 1 : end;
    return true;
}

// Creates a part for each stretch between delimiters: one search gives the end of the current part
// and the start of the next. Text before the first delimiter and after the closing one isn't kept.
bool EMAIL_Body::formBodyPartList(const char *data, int start, int length)
{
    const int end = start + length;
    int dStart, next;
    bool last;
    if (!getBoundaryPos(data, start, end, dStart, next, last))
        return false;
    while (!last) {
        // Saved before the next search, which overwrites next.
        int partBegin = next;
        int following;
        if (!getBoundaryPos(data, partBegin, end, following, next, last)) {
            // No closing delimiter: the last part runs to the end of the enclosing body, as every
            // mail reader has it, rather than being lost.
            if (partBegin >= end)
                break;
            following = end;
            next = end;
            last = true;
        }
        // The line break before a delimiter belongs to the delimiter; everything else between
        // them is the part, line breaks included, and a part of nothing but line breaks stays an
        // (empty) part so the parts after it keep their numbers.
        const int partEnd = std::max(partBegin, following);
        EMAIL_BodyPart *part;
        if (mInMemory) {
            // The parent has to be known before parsing, as both the digest rule and the nesting
            // limit look up through it.
            part = new EMAIL_BodyPart(QCString(), this);
            part->setWindow(store(), data + partBegin, partEnd - partBegin);
            part->parse();
        } else {
            part = new EMAIL_BodyPart(QCString(), this);
            part->parse(data, partBegin, partEnd - partBegin, mPath);
        }
        mBodyPartList.append(part);
    }
    return true;
}

// A multipart body without boundary, or whose boundary never occurs, is shown as one text part
// holding the whole body, so its text stays readable. The message itself is not changed: it is
// written back as it came.
void EMAIL_Body::formTextPart(const char *data, int start, int length, const EMAIL_Header *header)
{
    // The charset and transfer encoding of the outer header are carried over, so the text is
    // decoded as the message declares it.
    QCString partHeader = "Content-Type: text/plain";
    if (EMAIL_ContentType *ct = header->getContentType()) {
        QCString charset = ct->param("charset");
        if (!charset.isEmpty())
            partHeader += "; charset=\"" + charset + "\"";
    }
    partHeader += "\r\n";
    if (EMAIL_Field *cte = header->getField("Content-Transfer-Encoding"))
        partHeader += "Content-Transfer-Encoding: " + cte->getValue() + "\r\n";
    auto *part = new EMAIL_BodyPart(QCString(), this);
    part->header()->setString(partHeader);
    part->header()->parse();
    if (mInMemory)
        part->body()->setWindow(store(), mText.constData(), mText.size());
    if (length > 0) {
        if (mInMemory)
            part->body()->parse();
        else
            part->body()->parse(data, start, length, mPath);
    }
    mBodyPartList.append(part);
    mSynthesized = true;
}

// Decides whether a body's bytes must stay exactly as they are: 8bit and binary bodies, and those
// that are neither text nor base64. An image in base64 may be trimmed, one in 7bit may not.
// parse() and assemble() both ask here and have to agree, since assemble() gives a line end back
// only to ranges that were trimmed.
bool EMAIL_Body::keepsBytes(const EMAIL_Header *header, const EMAIL_ContentType *ct)
{
    const int cte = header->getCte();
    if (cte == EMAIL_CTE_8BIT || cte == EMAIL_CTE_BINARY)
        return true;
    return ct && ct->getType() != EMAIL_TYPE_TEXT && cte != EMAIL_CTE_BASE64;
}

int EMAIL_Body::assemble(QFile *file)
{
    auto *entity = dynamic_cast<EMAIL_Entity *>(mParent);
    if (!entity)
        return -1;
    EMAIL_ContentType *ct = entity->header()->contentType();
    if (!ct->isParsed())
        ct->parse();
    if (mTooDeep) {
        // The unparsed levels go back out as they came.
        if (!file)
            return 0;
        if (mInMemory)
            return file->write(mText) == mText.size() ? 0 : -1;
        FILE *fp = nullptr;
        char *map = nullptr;
        int mapLen = 0;
        if (mLength <= 0)
            return 0;
        if (EMAIL_Util::openBuffer(mPath, fp, map, mapLen) != 0)
            return -1;
        // The range is checked against the file's present length before the map is read.
        int rc = mOffset < 0 || mOffset + mLength > mapLen ? -1 : EMAIL_Util::writeRawData(map + mOffset, mLength, file);
        EMAIL_Util::closeBuffer(fp, map, mapLen);
        return rc;
    }
    // The size test means that a part added later turns this into an ordinary multipart with
    // delimiters.
    if (isMultipart(ct) && mSynthesized && mBodyPartList.size() == 1) {
        EMAIL_Body *only = mBodyPartList.first()->body();
        if (file)
            return only->assemble(file);
        only->assemble(nullptr);
        mText = static_cast<const EMAIL_BaseComponent *>(only)->getMessage();
        return 0;
    }
    if (isMultipart(ct)) {
        mText.clear();
        // Read from the content type again, because the header is written with that boundary and
        // the delimiters have to match it.
        mBoundary = ct->getBoundary();
        // Sends a piece to the file or appends it to the text, so the loop below serves both.
        // False means a short write.
        auto put = [&](const QCString &piece) {
            if (file)
                return file->write(piece) == piece.size();
            mText += piece;
            return true;
        };
        for (EMAIL_BodyPart *part : mBodyPartList) {
            if (!put("--" + mBoundary + "\r\n"))
                return -1;
            if (file) {
                if (part->assemble(file) != 0)
                    return -1;
            } else {
                part->assemble(nullptr);
                mText += part->getMessage();
            }
            // This break belongs to the following delimiter. getBoundaryPos() takes it off again,
            // so a part doesn't grow when it is written and read repeatedly.
            if (!put("\r\n"))
                return -1;
        }
        // One part P with the boundary b1 gives --b1, P and --b1--, each on lines of their own.
        // Without parts, just the closing line is written.
        return put("--" + mBoundary + "--\r\n") ? 0 : -1;
    }
    if (!file)
        return 0;
    if (mInMemory)
        return file->write(mText) == mText.size() ? 0 : -1;
    if (mLength <= 0)
        return 0;
    FILE *fp = nullptr;
    char *map = nullptr;
    int mapLen = 0;
    if (EMAIL_Util::openBuffer(mPath, fp, map, mapLen) != 0)
        return -1;
    int rc = 0;
    if (mOffset < 0 || mOffset + mLength > mapLen) {
        rc = -1;   // the file changed under the message
    } else if (mEncoded) {
        // The range already holds the transfer encoding and is copied as it is. Content set with
        // encoded false, such as a file to attach, is encoded in the other branch by the header's
        // rule.
        rc = EMAIL_Util::writeRawData(map + mOffset, mLength, file);
        // A trimmed text range gets its line end back; a range kept whole already has it.
        if (rc == 0 && !keepsBytes(entity->header(), entity->header()->getContentType()) && file->write("\r\n", 2) != 2)
            rc = -1;
    } else {
        rc = EMAIL_Util::encWithCTE(map + mOffset, mLength, file, entity->header()->getCte());
    }
    EMAIL_Util::closeBuffer(fp, map, mapLen);
    return rc;
}

// Takes ownership of the part. An index outside the list appends, so -1 means at the end.
bool EMAIL_Body::addBodyPart(EMAIL_BodyPart *part, int index)
{
    if (!part)
        return false;
    part->setParent(this);
    if (index < 0 || index > mBodyPartList.size())
        mBodyPartList.append(part);
    else
        mBodyPartList.insert(index, part);
    return true;
}

bool EMAIL_Body::removeBodyPart(int index)
{
    if (index < 0 || index >= mBodyPartList.size())
        return false;
    // The part is deleted too, and the parts after it move down by one.
    delete mBodyPartList.takeAt(index);
    return true;
}

EMAIL_BodyPart *EMAIL_Body::getBodyPart(int index) const
{
    return (index < 0 || index >= mBodyPartList.size()) ? nullptr : mBodyPartList[index];
}

void EMAIL_Body::getBodyInfo(QString &path, int &offset, int &length, bool &encoded) const
{
    path = mPath;
    offset = mOffset;
    length = mLength;
    encoded = mEncoded;
}

// Points the body at a range of a file, which is read when assemble() runs, so the file has to
// stay in place until then. encoded says whether the bytes already carry the transfer encoding.
void EMAIL_Body::setBodyInfo(const QString &path, int offset, int length, bool encoded)
{
    mPath = path;
    mOffset = offset;
    mLength = length;
    mEncoded = encoded;
    mInMemory = false;
}

// Reads the body's range from its file as it stands, without undoing a transfer encoding. Returns
// -1 and leaves out alone if the file can't be opened or the range doesn't fit.
int EMAIL_Body::getStringFromFile(QCString &out) const
{
    FILE *fp = nullptr;
    char *map = nullptr;
    int mapLen = 0;
    if (EMAIL_Util::openBuffer(mPath, fp, map, mapLen) != 0)
        return -1;
    int rc = 0;
    if (mOffset < 0 || mLength < 0 || mOffset + mLength > mapLen) {
        rc = -1;
    } else {
        const char *p = map + mOffset;
        // The text is copied because the map is closed below. It ends at the first zero byte, so
        // five bytes with a zero in third place give two characters.
        out = QCString(p, static_cast<int>(qstrnlen(p, mLength)));
    }
    EMAIL_Util::closeBuffer(fp, map, mapLen);
    return rc;
}
