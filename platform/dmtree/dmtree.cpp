#include "dmtree.h"

#include "atomicfile.h"
#include "phonepath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

struct DmtTreeState {
    struct Node {
        bool leaf = false;
        DmtData value;
    };
    std::map<std::string, Node> nodes;  // by absolute path; "." is the root
    std::map<std::string, Node> snapshot;
    bool atomic = false;
    bool dirty = false;
};

namespace {
QMutex g_lock;
int g_depth = 0;
bool g_failInit = false;
QStringList g_log;

void logCall(const QString &c)
{
    QMutexLocker l(&g_lock);
    g_log.append(c);
}

bool isBelow(const std::string &path, const std::string &parent)
{
    return path.size() > parent.size() && path.compare(0, parent.size(), parent) == 0 && path[parent.size()] == '/';
}

std::string parentOf(const std::string &path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Tidies a path: no trailing "/", no empty segment, "." only at the start.
bool normalise(std::string &p)
{
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    if (p != "." && p.compare(0, 2, "./") != 0)
        return false;
    return p.find("//") == std::string::npos && p.find("/./") == std::string::npos &&
           p.find("/../") == std::string::npos && (p.size() < 3 || p.compare(p.size() - 3, 3, "/..") != 0);
}

std::shared_ptr<DmtTreeState> load()
{
    auto s = std::make_shared<DmtTreeState>();
    s->nodes["."] = DmtTreeState::Node();
    QFile f(DmtTreeFactory::storagePath());
    if (!f.open(QIODevice::ReadOnly))
        return s;
    for (const QByteArray &line : f.readAll().split('\n')) {
        const QList<QByteArray> parts = line.split('\t');
        if (parts.size() < 2)
            continue;
        std::string path = parts[1].toStdString();
        if (!normalise(path))
            continue;
        DmtTreeState::Node n;
        n.leaf = parts[0] == "L";
        if (n.leaf && (parts.size() < 3 || !DmtData::deserialize(parts[2].toStdString(), n.value)))
            continue;
        s->nodes[path] = n;
    }
    return s;
}

PDmtErrorDescription store(DmtTreeState &s)
{
    QByteArray out;
    for (const auto &kv : s.nodes) {
        if (kv.first == ".")
            continue;
        out += kv.second.leaf ? "L\t" : "I\t";
        out += QByteArray::fromStdString(kv.first);
        if (kv.second.leaf)
            out += '\t' + QByteArray::fromStdString(kv.second.value.serialize());
        out += '\n';
    }
    const QString path = DmtTreeFactory::storagePath();
    QDir().mkpath(QFileInfo(path).path());
    if (!Plat_writeFileAtomically(path, out))
        return Dmt_error(SYNCML_DM_IO_FAILURE, "tree could not be stored");
    s.dirty = false;
    return nullptr;
}

PDmtErrorDescription notFound()
{
    return Dmt_error(SYNCML_DM_NOT_FOUND, "node not found");
}
}  // namespace

// ---- nodes

DmtNode::DmtNode(std::shared_ptr<DmtTreeState> state, const std::string &path) : m_state(std::move(state)), m_path(path)
{
}

PDmtErrorDescription DmtNode::GetPath(DMString &path) const
{
    path = DMString(m_path);
    return nullptr;
}

PDmtErrorDescription DmtNode::GetNodeName(DMString &name) const
{
    const size_t slash = m_path.rfind('/');
    name = DMString(slash == std::string::npos ? m_path : m_path.substr(slash + 1));
    return nullptr;
}

bool DmtNode::IsLeaf() const
{
    auto it = m_state->nodes.find(m_path);
    return it != m_state->nodes.end() && it->second.leaf;
}

PDmtErrorDescription DmtNode::GetValue(DmtData &value) const
{
    auto it = m_state->nodes.find(m_path);
    if (it == m_state->nodes.end())
        return notFound();
    if (!it->second.leaf)
        return Dmt_error(SYNCML_DM_COMMAND_NOT_ALLOWED, "interior nodes have no value");
    value = it->second.value;
    return nullptr;
}

PDmtErrorDescription DmtNode::SetValue(const DmtData &value)
{
    auto it = m_state->nodes.find(m_path);
    if (it == m_state->nodes.end())
        return notFound();
    if (!it->second.leaf)
        return Dmt_error(SYNCML_DM_COMMAND_NOT_ALLOWED, "interior nodes have no value");
    it->second.value = value;
    m_state->dirty = true;
    return nullptr;
}

PDmtErrorDescription DmtNode::GetChildNode(const char *name, PDmtNode &child) const
{
    child.reset();
    if (!name || !*name || std::string(name).find('/') != std::string::npos)
        return Dmt_error(SYNCML_DM_INVALID_PARAMETER, "bad child name");
    const std::string p = m_path + "/" + name;
    if (!m_state->nodes.count(p))
        return notFound();
    child = std::make_shared<DmtNode>(m_state, p);
    return nullptr;
}

PDmtErrorDescription DmtNode::GetChildNodeNames(DMStringVector &names) const
{
    names.clear();
    if (!m_state->nodes.count(m_path))
        return notFound();
    for (const auto &kv : m_state->nodes)
        if (isBelow(kv.first, m_path) && kv.first.find('/', m_path.size() + 1) == std::string::npos)
            names.push_back(DMString(kv.first.substr(m_path.size() + 1)));
    return nullptr;
}

// ---- trees

DmtTree::DmtTree(std::shared_ptr<DmtTreeState> state, const std::string &root) : m_state(std::move(state)), m_root(root)
{
}

DmtTree::~DmtTree()
{
    if (m_state.use_count() > 1)
        return;  // nodes still refer to the working copy; they do not store it
    if (m_state->atomic)
        Rollback();
    if (m_state->dirty)
        store(*m_state);
}

std::string DmtTree::absolute(const char *path) const
{
    if (!path)
        return std::string();
    std::string p(path);
    if (p.empty())
        p = m_root;
    else if (p != "." && p.compare(0, 2, "./") != 0)
        p = m_root + "/" + p;
    if (!normalise(p))
        return std::string();
    // A subtree reaches only its own nodes.
    if (p != m_root && !isBelow(p, m_root) && m_root != ".")
        return std::string();
    return p;
}

PDmtErrorDescription DmtTree::GetNode(const char *path, PDmtNode &node)
{
    node.reset();
    const std::string p = absolute(path);
    if (p.empty())
        return Dmt_error(SYNCML_DM_INVALID_PARAMETER, "bad path");
    if (!m_state->nodes.count(p))
        return notFound();
    node = std::make_shared<DmtNode>(m_state, p);
    return nullptr;
}

PDmtErrorDescription DmtTree::DeleteNode(const char *path)
{
    const std::string p = absolute(path);
    if (p.empty() || p == "." || p == m_root)
        return Dmt_error(SYNCML_DM_COMMAND_NOT_ALLOWED, "cannot delete this node");
    if (!m_state->nodes.erase(p))
        return notFound();
    for (auto it = m_state->nodes.begin(); it != m_state->nodes.end();)
        it = isBelow(it->first, p) ? m_state->nodes.erase(it) : std::next(it);
    m_state->dirty = true;
    return nullptr;
}

PDmtErrorDescription DmtTree::RenameNode(const char *path, const char *newName)
{
    const std::string p = absolute(path);
    if (p.empty() || p == "." || p == m_root || !newName || !*newName || std::string(newName).find('/') != std::string::npos)
        return Dmt_error(SYNCML_DM_INVALID_PARAMETER, "bad rename");
    if (!m_state->nodes.count(p))
        return notFound();
    const std::string target = parentOf(p) + "/" + newName;
    if (target == p)
        return nullptr;
    if (m_state->nodes.count(target))
        return Dmt_error(SYNCML_DM_TARGET_ALREADY_EXISTS, "target exists");
    std::map<std::string, DmtTreeState::Node> moved;
    for (auto it = m_state->nodes.begin(); it != m_state->nodes.end();) {
        if (it->first == p || isBelow(it->first, p)) {
            moved[target + it->first.substr(p.size())] = it->second;
            it = m_state->nodes.erase(it);
        } else {
            ++it;
        }
    }
    m_state->nodes.insert(moved.begin(), moved.end());
    m_state->dirty = true;
    return nullptr;
}

static PDmtErrorDescription createNode(DmtTreeState &s, const std::string &p, bool leaf, const DmtData &value)
{
    if (s.nodes.count(p))
        return Dmt_error(SYNCML_DM_TARGET_ALREADY_EXISTS, "node exists");
    for (std::string up = parentOf(p); !up.empty(); up = parentOf(up)) {
        auto it = s.nodes.find(up);
        if (it != s.nodes.end()) {
            if (it->second.leaf)
                return Dmt_error(SYNCML_DM_COMMAND_NOT_ALLOWED, "a leaf cannot have children");
            break;
        }
    }
    for (std::string up = parentOf(p); !up.empty() && !s.nodes.count(up); up = parentOf(up))
        s.nodes[up] = DmtTreeState::Node();
    DmtTreeState::Node n;
    n.leaf = leaf;
    n.value = value;
    s.nodes[p] = n;
    s.dirty = true;
    return nullptr;
}

PDmtErrorDescription DmtTree::CreateInteriorNode(const char *path, PDmtNode &node)
{
    node.reset();
    const std::string p = absolute(path);
    if (p.empty() || p == ".")
        return Dmt_error(SYNCML_DM_INVALID_PARAMETER, "bad path");
    if (auto e = createNode(*m_state, p, false, DmtData()))
        return e;
    node = std::make_shared<DmtNode>(m_state, p);
    return nullptr;
}

PDmtErrorDescription DmtTree::CreateLeafNode(const char *path, PDmtNode &node, const DmtData &value)
{
    node.reset();
    const std::string p = absolute(path);
    if (p.empty() || p == ".")
        return Dmt_error(SYNCML_DM_INVALID_PARAMETER, "bad path");
    if (auto e = createNode(*m_state, p, true, value))
        return e;
    node = std::make_shared<DmtNode>(m_state, p);
    return nullptr;
}

PDmtErrorDescription DmtTree::GetChildNodeNames(const char *path, DMStringVector &names)
{
    names.clear();
    PDmtNode n;
    if (auto e = GetNode(path, n))
        return e;
    return n->GetChildNodeNames(names);
}

PDmtErrorDescription DmtTree::Begin()
{
    if (m_state->atomic)
        return Dmt_error(SYNCML_DM_COMMAND_NOT_ALLOWED, "atomic group already open");
    m_state->snapshot = m_state->nodes;
    m_state->atomic = true;
    return nullptr;
}

PDmtErrorDescription DmtTree::Commit()
{
    if (!m_state->atomic)
        return Dmt_error(SYNCML_DM_COMMAND_NOT_ALLOWED, "no atomic group");
    m_state->atomic = false;
    m_state->snapshot.clear();
    return store(*m_state);
}

PDmtErrorDescription DmtTree::Rollback()
{
    if (!m_state->atomic)
        return Dmt_error(SYNCML_DM_COMMAND_NOT_ALLOWED, "no atomic group");
    m_state->nodes = m_state->snapshot;
    m_state->snapshot.clear();
    m_state->atomic = false;
    return nullptr;
}

bool DmtTree::IsAtomic() const
{
    return m_state->atomic;
}

PDmtErrorDescription DmtTree::Flush()
{
    if (m_state->atomic)
        return nullptr;  // an open group becomes lasting at its Commit
    return store(*m_state);
}

// ---- factory

QString DmtTreeFactory::storagePath()
{
    return Plat_fixedPath("/kelvo/dm/dmtree.txt");
}

BOOLEAN DmtTreeFactory::Initialize()
{
    logCall(QStringLiteral("Initialize"));
    QMutexLocker l(&g_lock);
    if (g_failInit)
        return false;
    ++g_depth;
    return true;
}

BOOLEAN DmtTreeFactory::Uninitialize()
{
    logCall(QStringLiteral("Uninitialize"));
    QMutexLocker l(&g_lock);
    if (g_depth == 0)
        return false;
    --g_depth;
    return true;
}

PDmtErrorDescription DmtTreeFactory::GetTree(const DmtPrincipal &principal, PDmtTree &tree)
{
    return GetSubtree(principal, ".", tree);
}

PDmtErrorDescription DmtTreeFactory::GetSubtree(const DmtPrincipal &principal, const char *subtreeRoot, PDmtTree &tree)
{
    tree.reset();
    logCall(QStringLiteral("GetSubtree %1 %2")
                .arg(QString::fromUtf8(principal.getName().c_str() ? principal.getName().c_str() : ""),
                     QString::fromUtf8(subtreeRoot ? subtreeRoot : "")));
    {
        QMutexLocker l(&g_lock);
        if (g_depth == 0)
            return Dmt_error(SYNCML_DM_NOT_INITIALIZED, "factory not initialised");
    }
    std::string root(subtreeRoot ? subtreeRoot : "");
    if (!normalise(root))
        return Dmt_error(SYNCML_DM_INVALID_PARAMETER, "bad path");
    auto state = load();
    if (!state->nodes.count(root))
        return notFound();
    tree = std::make_shared<DmtTree>(state, root);
    return nullptr;
}

void DmtTreeFactory::setInitializeFailsForTest(bool fails)
{
    QMutexLocker l(&g_lock);
    g_failInit = fails;
}

QStringList DmtTreeFactory::callLog()
{
    QMutexLocker l(&g_lock);
    return g_log;
}

void DmtTreeFactory::clearCallLog()
{
    QMutexLocker l(&g_lock);
    g_log.clear();
}

int DmtTreeFactory::initializeDepth()
{
    QMutexLocker l(&g_lock);
    return g_depth;
}
