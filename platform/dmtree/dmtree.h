#pragma once
// The device-management tree. DmtTreeFactory opens a tree (or the subtree below a path) for a
// principal; the tree is a working copy of the stored tree: changes become lasting with Flush or
// Commit (and when the last handle goes, unless an atomic group is still open, which is then
// rolled back). Paths are "./A/B"; in a subtree, a path without the leading "./" is taken below the
// subtree's root. Every call returns null on success, or an error with its code (SYNCML_DM_*).
#include "dmtdata.h"
#include "dmstring.h"

#include <QStringList>
#include <map>
#include <memory>

class DmtPrincipal {
public:
    DmtPrincipal(const char *name = "localhost") : m_name(name) {}
    const DMString &getName() const { return m_name; }

private:
    DMString m_name;
};

struct DmtTreeState;
class DmtNode;
class DmtTree;
typedef std::shared_ptr<DmtNode> PDmtNode;
typedef std::shared_ptr<DmtTree> PDmtTree;

class DmtNode {
public:
    DmtNode(std::shared_ptr<DmtTreeState> state, const std::string &path);
    PDmtErrorDescription GetPath(DMString &path) const;
    PDmtErrorDescription GetNodeName(DMString &name) const;
    bool IsLeaf() const;
    PDmtErrorDescription GetValue(DmtData &value) const;
    PDmtErrorDescription SetValue(const DmtData &value);
    PDmtErrorDescription GetChildNode(const char *name, PDmtNode &child) const;
    PDmtErrorDescription GetChildNodeNames(DMStringVector &names) const;

private:
    std::shared_ptr<DmtTreeState> m_state;
    std::string m_path;
};

class DmtTree {
public:
    DmtTree(std::shared_ptr<DmtTreeState> state, const std::string &root);
    ~DmtTree();

    PDmtErrorDescription GetNode(const char *path, PDmtNode &node);
    PDmtErrorDescription DeleteNode(const char *path);
    // Gives the node at path the new last name (the node and everything below it move).
    PDmtErrorDescription RenameNode(const char *path, const char *newName);
    // Missing interior nodes above the new node are made as well.
    PDmtErrorDescription CreateInteriorNode(const char *path, PDmtNode &node);
    PDmtErrorDescription CreateLeafNode(const char *path, PDmtNode &node, const DmtData &value);
    PDmtErrorDescription GetChildNodeNames(const char *path, DMStringVector &names);

    PDmtErrorDescription Begin();
    PDmtErrorDescription Commit();
    PDmtErrorDescription Rollback();
    bool IsAtomic() const;
    PDmtErrorDescription Flush();

    // The absolute path of a path given to this tree ("" when it is not a usable path).
    std::string absolute(const char *path) const;

private:
    std::shared_ptr<DmtTreeState> m_state;
    std::string m_root;
};

class DmtTreeFactory {
public:
    static BOOLEAN Initialize();
    static BOOLEAN Uninitialize();
    static PDmtErrorDescription GetTree(const DmtPrincipal &principal, PDmtTree &tree);
    // A tree rooted at the node subtreeRoot; an error (SYNCML_DM_NOT_FOUND) when it does not exist.
    static PDmtErrorDescription GetSubtree(const DmtPrincipal &principal, const char *subtreeRoot, PDmtTree &tree);

    // Where the tree is stored.
    static QString storagePath();
    // Tests: make Initialize fail; read what was asked ("Initialize", "GetSubtree localhost ./A").
    static void setInitializeFailsForTest(bool fails);
    static QStringList callLog();
    static void clearCallLog();
    // Initialize calls not yet matched by Uninitialize.
    static int initializeDepth();
};
