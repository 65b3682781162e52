#pragma once
// WBXML as ActiveSync speaks it: a tree of elements named by the protocol's code pages (AirSync,
// Email, FolderHierarchy, AirSyncBase, ItemOperations, ComposeMail), texts inline or as opaque
// data. Only what the sync manager sends and reads is in the tables.
#include <QByteArray>
#include <QList>

struct ASW_Node {
    QByteArray name;
    int page = -1;            // code page; -1: the parent's when the name is on it, else the first holding it
    QByteArray text;
    bool hasText = false;
    QList<ASW_Node> children;

    ASW_Node() = default;
    explicit ASW_Node(const char *n, int p = -1) : name(n), page(p) {}
    ASW_Node &add(const ASW_Node &child)
    {
        children.append(child);
        return *this;
    }
    ASW_Node &add(const char *n, const QByteArray &value, int p = -1)
    {
        ASW_Node c(n, p);
        c.text = value;
        c.hasText = true;
        children.append(c);
        return *this;
    }
    // The first child of that name (null when none) and its text.
    const ASW_Node *child(const char *n) const;
    QByteArray value(const char *n, const QByteArray &def = QByteArray()) const;
};

// The document: version 1.3, unknown public id, UTF-8, no string table. Texts holding a 0 byte
// and the Data and Mime elements go as opaque data. Empty when a name is not in the tables.
QByteArray ASW_encode(const ASW_Node &root);
// False for anything malformed: a cut token, unbalanced ends, a tag not in the tables, more than
// 64 levels, a string table or opaque length past the end.
bool ASW_decode(const QByteArray &data, ASW_Node &root);
