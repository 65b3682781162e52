/*
 * Turns an element tree into WBXML bytes and back, using one table of tag names per code page.
 * Encoding walks the tree depth first and carries along the page last written, so a page switch
 * goes out only when the page changes. Decoding reads one token at a time and keeps a stack of
 * open elements, hanging each new element below the one on top. Both directions use the same
 * tables, so a name missing there can be neither written nor read.
 */
#include "aswbxml.h"

#include <cstring>

namespace {
// Tag names of each code page, from token 0x05 on; null for tokens not used here.
const char *const kAirSync[] = {"Sync", "Responses", "Add", "Change", "Delete", "Fetch", "SyncKey", "ClientId",
                                "ServerId", "Status", "Collection", "Class", nullptr, "CollectionId", "GetChanges",
                                "MoreAvailable", "WindowSize", "Commands", "Options", "FilterType", nullptr, nullptr,
                                "Conflict", "Collections", "ApplicationData", "DeletesAsMoves", nullptr, "Supported",
                                "SoftDelete", "MIMESupport", "MIMETruncation", "Wait", "Limit", "Partial"};
const char *const kEmail[] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                              "DateReceived", nullptr, "DisplayTo", "Importance", "MessageClass", "Subject", "Read",
                              "To", "Cc", "From", "ReplyTo"};
const char *const kFolders[] = {nullptr, nullptr, "DisplayName", "ServerId", "ParentId", "Type", nullptr, "Status",
                                nullptr, "Changes", "Add", "Delete", "Update", "SyncKey", "FolderCreate",
                                "FolderDelete", "FolderUpdate", "FolderSync", "Count"};
const char *const kBase[] = {"BodyPreference", "Type", "TruncationSize", "AllOrNone", nullptr, "Body", "Data",
                             "EstimatedDataSize", "Truncated", "Attachments", "Attachment", "DisplayName",
                             "FileReference", "Method", "ContentId"};
const char *const kItemOps[] = {"ItemOperations", "Fetch", "Store", "Options", "Range", "Total", "Properties", "Data",
                                "Status", "Response", "Version", "Schema", "Part", "EmptyFolderContents",
                                "DeleteSubFolders", "UserName", "Password", "Move", "DstFldId", "ConversationId",
                                "MoveAlways"};
const char *const kCompose[] = {"SendMail", "SmartForward", "SmartReply", "SaveInSentItems", "ReplaceMime", nullptr,
                                "Source", "FolderId", "ItemId", "LongId", "InstanceId", "Mime", "ClientId", "Status",
                                "AccountId"};

// count includes the null entries, since an entry's place in the table gives its token.
struct Page {
    int number;
    const char *const *names;
    int count;
};
// The order matters: a name that is not on its parent's page takes the first page here that holds
// it. Type is on pages 7 and 17, so below a page 0 parent it resolves to 7 unless the node names
// its page.
const Page kPages[] = {{0, kAirSync, int(sizeof kAirSync / sizeof *kAirSync)},
                       {2, kEmail, int(sizeof kEmail / sizeof *kEmail)},
                       {7, kFolders, int(sizeof kFolders / sizeof *kFolders)},
                       {17, kBase, int(sizeof kBase / sizeof *kBase)},
                       {20, kItemOps, int(sizeof kItemOps / sizeof *kItemOps)},
                       {21, kCompose, int(sizeof kCompose / sizeof *kCompose)}};

// A token is the table index plus 5: SyncKey is at index 6 of page 0, so its token is 0x0B. An
// unknown page or name gives -1.
int tokenOn(int page, const QByteArray &name)
{
    for (const Page &p : kPages)
        if (p.number == page)
            for (int i = 0; i < p.count; ++i)
                if (p.names[i] && name == p.names[i])
                    return i + 5;
    return -1;
}

// The inverse of tokenOn. Null for an unknown page, a token outside the table or an unused entry.
const char *nameOf(int page, int token)
{
    for (const Page &p : kPages)
        if (p.number == page && token >= 5 && token - 5 < p.count)
            return p.names[token - 5];
    return nullptr;
}

// Writes seven bits per byte, highest group first, with the top bit set on all but the last byte:
// 3000 becomes 0x97 0x38.
void putInt(QByteArray &out, quint32 v)
{
    // 32 bits make at most five groups of seven.
    char bytes[5];
    int n = 0;
    // The groups come out lowest first, hence the reversed output below. The body runs once even
    // for 0, which needs a byte of its own.
    do {
        bytes[n++] = char(v & 0x7f);
        v >>= 7;
    } while (v);
    while (n > 1)
        out.append(char(bytes[--n] | 0x80));
    out.append(bytes[0]);
}

// current is shared by the whole walk, because a child may leave another page in force for the
// siblings after it. On false, out holds a partial document that the caller must drop.
bool encodeNode(const ASW_Node &node, int parentPage, int &current, QByteArray &out)
{
    int page = node.page;
    // BodyPreference below a page 0 Options is not on page 0, so the search settles on 17, and its
    // own children then start from 17.
    if (page < 0) {
        if (tokenOn(parentPage, node.name) >= 0) {
            page = parentPage;
        } else {
            for (const Page &p : kPages)
                if (tokenOn(p.number, node.name) >= 0) {
                    page = p.number;
                    break;
                }
        }
    }
    const int token = page < 0 ? -1 : tokenOn(page, node.name);
    if (token < 0)
        return false;
    if (page != current) {
        out.append('\0');
        out.append(char(page));
        current = page;
    }
    // An empty text still counts as content, so the element gets an end token and decodes with
    // hasText set.
    const bool content = node.hasText || !node.children.isEmpty();
    out.append(char(token | (content ? 0x40 : 0)));
    if (node.hasText) {
        // An inline string ends at its first 0 byte, so a text holding one needs its length in
        // front instead.
        if (node.text.contains('\0') || node.name == "Data" || node.name == "Mime") {
            out.append(char(0xC3));
            putInt(out, quint32(node.text.size()));
            out.append(node.text);
        } else {
            out.append(char(0x03));
            out.append(node.text);
            out.append('\0');
        }
    }
    for (const ASW_Node &c : node.children)
        if (!encodeNode(c, page, current, out))
            return false;
    // Only a tag written with the 0x40 bit has an end token; one more would close the parent.
    if (content)
        out.append(char(0x01));
    return true;
}

struct Reader {
    const QByteArray &data;
    int pos = 0;
    // Reads what putInt writes: 0x97 0x38 gives (0x17 << 7) | 0x38, which is 3000. False when the
    // data ends early or a fifth byte still announces another.
    bool getInt(quint32 &v)
    {
        v = 0;
        for (int i = 0; i < 5; ++i) {
            if (pos >= data.size())
                return false;
            const quint8 b = quint8(data[pos++]);
            v = (v << 7) | (b & 0x7f);
            if (!(b & 0x80))
                return true;
        }
        return false;
    }
};
} // namespace

// Looks at direct children only and ignores their page. The pointer leads into this node's own
// list, so changing that list can invalidate it.
const ASW_Node *ASW_Node::child(const char *n) const
{
    for (const ASW_Node &c : children)
        if (c.name == n)
            return &c;
    return nullptr;
}

// def also stands in for a child without text, while a child whose text is empty returns that
// empty text.
QByteArray ASW_Node::value(const char *n, const QByteArray &def) const
{
    const ASW_Node *c = child(n);
    return c && c->hasText ? c->text : def;
}

QByteArray ASW_encode(const ASW_Node &root)
{
    // The length is passed because the header ends in a 0 byte, which would otherwise be taken for
    // the end of the literal.
    QByteArray out("\x03\x01\x6a\x00", 4);
    // A document starts on page 0, and the decoder assumes the same, so a tree on page 0 opens
    // without a switch.
    int current = 0;
    if (!encodeNode(root, 0, current, out))
        return QByteArray();
    return out;
}

// root is assigned only on success; after a refusal it still holds what it held before.
bool ASW_decode(const QByteArray &data, ASW_Node &root)
{
    enum { MaxDepth = 64 };
    Reader r{data};
    quint32 v;
    if (data.isEmpty())
        return false;
    r.pos = 1;
    if (!r.getInt(v))   // public id; 0: its index in the string table follows
        return false;
    if (v == 0 && !r.getInt(v))
        return false;
    if (!r.getInt(v) || !r.getInt(v))   // charset, string table length
        return false;
    // Compared with the bytes left before the cast to int, so a huge length cannot turn into a
    // negative step.
    if (v > quint32(data.size() - r.pos))
        return false;
    r.pos += int(v);
    int page = 0;
    // The open elements, each an index path below a holder whose first child is the document.
    ASW_Node holder;
    // Appending may move a list's elements, but only the top node's list grows, and none of its
    // children is on the stack then, so the pointers stay valid.
    QList<ASW_Node *> stack{&holder};
    bool done = false;
    while (r.pos < data.size()) {
        const quint8 t = quint8(data[r.pos++]);
        if (done)
            return false;   // anything after the document's end
        if (t == 0x00) {
            if (r.pos >= data.size())
                return false;
            // The page holds for the tags that follow, whatever their depth, until the next
            // switch.
            page = quint8(data[r.pos++]);
        } else if (t == 0x01) {
            if (stack.size() <= 1)
                return false;
            stack.removeLast();
            done = stack.size() == 1;
        } else if (t == 0x03) {
            const int end = data.indexOf('\0', r.pos);
            if (end < 0 || stack.size() <= 1)
                return false;
            // Appended rather than assigned, so a text sent in several pieces is joined.
            stack.last()->text += data.mid(r.pos, end - r.pos);
            stack.last()->hasText = true;
            r.pos = end + 1;
        } else if (t == 0xC3) {
            if (!r.getInt(v) || v > quint32(data.size() - r.pos) || stack.size() <= 1)
                return false;
            stack.last()->text += data.mid(r.pos, int(v));
            stack.last()->hasText = true;
            r.pos += int(v);
        } else {
            if (t & 0x80)
                return false;   // attributes are not part of ActiveSync
            const char *name = nameOf(page, t & 0x3f);
            if (!name || (stack.size() == 1 && !holder.children.isEmpty()))
                return false;
            stack.last()->children.append(ASW_Node(name, page));
            // Without the 0x40 bit no end token will come, so the element is not pushed; at the
            // top level it is already the whole document.
            if (t & 0x40) {
                // The holder takes one place, so 64 elements can be open and a 65th is refused.
                // This also bounds the recursion when the tree is encoded or destroyed.
                if (stack.size() > MaxDepth)
                    return false;
                stack.append(&stack.last()->children.last());
            } else {
                done = stack.size() == 1;
            }
        }
    }
    if (!done || holder.children.size() != 1)
        return false;
    root = holder.children.first();
    return true;
}
