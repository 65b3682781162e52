#include "kelvobpmanager.h"

#include "browserprofile.h"
#include "dmtree.h"
#include "launcherlog.h"
#include "napi.h"

#include <arpa/inet.h>
#include <string.h>

namespace {

const char kConfNode[] = "./DevDetail/Ext/Conf/Tamsa";
const char kConfNodeSlash[] = "./DevDetail/Ext/Conf/Tamsa/";
const char kDefaultLeaf[] = "./DevDetail/Ext/Conf/Tamsa/DefaultProfile";

int codeOf(const PDmtErrorDescription &e)
{
    return e->GetErrorCode() == SYNCML_DM_NOT_FOUND ? KBP_NOT_FOUND : KBP_TREE_ERROR;
}

// One operation's hold on the tree: opened at the start, and at the end an atomic group still open
// is rolled back before the tree is let go.
class TreeContext {
public:
    TreeContext() : m_principal("localhost") {}
    // The device-management tree for this operation; KBP_TREE_ERROR when it cannot be had.
    int OpenTree()
    {
        if (!DmtTreeFactory::Initialize())
            return KBP_TREE_ERROR;
        m_initialised = true;
        if (DmtTreeFactory::GetTree(m_principal, m_tree)) {
            m_tree.reset();
            return KBP_TREE_ERROR;
        }
        return KBP_OK;
    }
    ~TreeContext()
    {
        if (m_tree && m_atomic)
            m_tree->Rollback();
        m_tree.reset();
        if (m_initialised)
            DmtTreeFactory::Uninitialize();
    }
    DmtTree *tree() const { return m_tree.get(); }
    int begin()
    {
        if (PDmtErrorDescription e = m_tree->Begin())
            return codeOf(e);
        m_atomic = true;
        return KBP_OK;
    }
    void rollback()
    {
        if (m_atomic)
            m_tree->Rollback();
        m_atomic = false;
    }
    int commitAndFlush()
    {
        if (m_atomic) {
            m_atomic = false;
            if (PDmtErrorDescription e = m_tree->Commit())
                return codeOf(e);
        }
        if (PDmtErrorDescription e = m_tree->Flush()) {
            KelvoBp_log(5, "Failed to Flush pDtmTree - error code: %d", e->GetErrorCode());
            return codeOf(e);
        }
        return KBP_OK;
    }

private:
    DmtPrincipal m_principal;
    PDmtTree m_tree;
    bool m_initialised = false;
    bool m_atomic = false;
};

int WriteLeaf(DmtTree *tree, const PDmtNode &parent, const char *leaf, const DmtData &value)
{
    PDmtNode child;
    PDmtErrorDescription e = parent->GetChildNode(leaf, child);
    if (!e) {
        e = child->SetValue(value);
        return e ? codeOf(e) : KBP_OK;
    }
    if (e->GetErrorCode() != SYNCML_DM_NOT_FOUND)
        return KBP_TREE_ERROR;
    DMString path;
    parent->GetPath(path);
    std::string full = path.str() + "/" + leaf;
    KelvoBp_log(5, "Create leaf node %s", full.c_str());
    e = tree->CreateLeafNode(full.c_str(), child, value);
    if (e) {
        KelvoBp_log(5, "Failed to create leaf node - error code: %d", e->GetErrorCode());
        return codeOf(e);
    }
    return KBP_OK;
}

// The "DefaultProfile" leaf's text; KBP_NOT_FOUND when it is missing, KBP_TREE_ERROR otherwise.
int readDefault(DmtTree *tree, PDmtNode &leaf, DMString &value)
{
    PDmtErrorDescription e = tree->GetNode(kDefaultLeaf, leaf);
    if (e) {
        KelvoBp_log(5, "Failed to get default profile name - error code: %d", e->GetErrorCode());
        return codeOf(e);
    }
    DmtData data;
    if (leaf->GetValue(data) || data.GetString(value) || value.IsNull())
        value = DMString("");
    return KBP_OK;
}

// When the default names `from`, it becomes `to` (failures to write it are ignored). Only a tree
// error other than a missing leaf is reported, as KBP_TREE_ERROR.
int followDefault(DmtTree *tree, const QByteArray &from, const QByteArray &to, const char *logLine)
{
    PDmtNode leaf;
    DMString value;
    const int d = readDefault(tree, leaf, value);
    if (d == KBP_TREE_ERROR)
        return KBP_TREE_ERROR;
    if (d == KBP_OK && value.str() == from.toStdString()) {
        KelvoBp_log(5, "%s", logLine);
        leaf->SetValue(DmtData(to.constData()));
    }
    return KBP_OK;
}
}  // namespace

QByteArray KelvoBpManager::EscapeNodeName(const QByteArray &name)
{
    static const char special[] = "?/\\%:|[]*&<>\n\t";
    QByteArray out;
    for (char c : name) {
        if (c != '\0' && strchr(special, c)) {
            char hex[4];
            snprintf(hex, sizeof hex, "%%%02X", unsigned(uint8_t(c)));
            out += hex;
        } else {
            out += c;
        }
    }
    return out;
}

QByteArray KelvoBpManager::ProfileNodePath(const QByteArray &name)
{
    return QByteArray(kConfNodeSlash) + "Profiles/" + EscapeNodeName(name);
}

int KelvoBpManager::GetProfileNames(QList<QByteArray> &names)
{
    names.clear();
    TreeContext ctx;
    if (int r = ctx.OpenTree())
        return r;
    DMStringVector children;
    const QByteArray path = QByteArray(kConfNodeSlash) + "Profiles";
    if (PDmtErrorDescription e = ctx.tree()->GetChildNodeNames(path.constData(), children))
        return codeOf(e);
    QList<QByteArray> out;
    for (DMString child : children) {
        if (child.empty())
            continue;
        if (!child.Decode())
            return KBP_BAD_NAME;
        out.append(QByteArray::fromStdString(child.str()));
    }
    names = out;
    return KBP_OK;
}

int KelvoBpManager::GetProfile(const QByteArray &name, TamsaBrowserProfile &profile)
{
    profile.Reset();
    TreeContext ctx;
    if (int r = ctx.OpenTree())
        return r;
    const QByteArray path = ProfileNodePath(name);
    PDmtNode node;
    if (PDmtErrorDescription e = ctx.tree()->GetNode(path.constData(), node)) {
        KelvoBp_log(5, "Failed to get profile node %s as %s - error code: %d", name.constData(), path.constData(),
                    e->GetErrorCode());
        return codeOf(e);
    }
    if (int r = profile.SetName(name))
        return r;

    PDmtNode leaf;
    DmtData data;
    DMString text;
    if (!node->GetChildNode("HomePage", leaf) && !leaf->GetValue(data) && !data.GetString(text) && !text.IsNull())
        profile.SetHomePage(QByteArray::fromStdString(text.str()));
    else
        profile.SetHomePage(QByteArray());
    BOOLEAN flag = false;
    profile.SetOperatorLocked(!node->GetChildNode("OperatorLocked", leaf) && !leaf->GetValue(data) &&
                              !data.GetBoolean(flag) && flag);
    flag = false;
    profile.SetUserLocked(!node->GetChildNode("UserLocked", leaf) && !leaf->GetValue(data) &&
                          !data.GetBoolean(flag) && flag);
    if (!node->GetChildNode("ConnectionProfile", leaf)) {
        text = DMString();
        if (leaf->GetValue(data) || data.GetString(text) || text.IsNull())
            text = DMString("");
        if (int r = profile.SetNetworkLinkNames({QByteArray::fromStdString(text.str())}))
            return r;
    }
    int proxy = 0;
    if (node->GetChildNode("CookieProxy", leaf) || leaf->GetValue(data) || data.GetInt(proxy) ||
        (proxy != 1 && proxy != 2))
        proxy = 0;
    profile.ChangeCookieProxySetting(proxy);

    QList<QByteArray> links;
    if (int r = profile.GetNetworkLinkNames(links))
        return r;
    if (!links.isEmpty() && !links.first().isEmpty()) {
        const QByteArray link = links.first();
        KelvoBp_log(5, "[TAMSA] KelvoBpManager::GetProfile - NAPI_ReadProfileName: %s\n", link.constData());
        NAPI_PROFILE_T record;
        memset(&record, 0, sizeof record);
        const int r = NAPI_ReadProfile(link.constData(), &record, 0, 0);
        if (r == NAPI_OK) {
            record.gateway[sizeof record.gateway - 1] = '\0';
            in_addr addr;
            if (inet_pton(AF_INET, record.gateway, &addr) == 1 && addr.s_addr != 0 && record.gatewayPort != 0) {
                char dotted[INET_ADDRSTRLEN];
                inet_ntop(AF_INET, &addr, dotted, sizeof dotted);
                KelvoBp_log(5, "Read gateway '%s', port %d\n", dotted, int(record.gatewayPort));
                if (int g = profile.AddGateway(-1, dotted, record.gatewayPort))
                    return g;
            }
        } else {
            KelvoBp_log(5, "NAPI_ReadProfile() returned %d", r);
        }
    }
    KelvoBp_log(5, "KelvoBpManager::GetProfile END\n");
    return KBP_OK;
}

int KelvoBpManager::SaveProfile(const TamsaBrowserProfile &profile, bool overwrite)
{
    TreeContext ctx;
    if (int r = ctx.OpenTree())
        return r;
    if (int r = ctx.begin())
        return r;
    const QByteArray path = ProfileNodePath(profile.GetName());
    PDmtNode node;
    if (PDmtErrorDescription e = ctx.tree()->GetNode(path.constData(), node)) {
        if (e->GetErrorCode() != SYNCML_DM_NOT_FOUND)
            return KBP_TREE_ERROR;
        KelvoBp_log(5, "Create node %s for profile %s", path.constData(), profile.GetName().constData());
        if (PDmtErrorDescription c = ctx.tree()->CreateInteriorNode(path.constData(), node)) {
            KelvoBp_log(5, "Failed to create node - error code: %d", c->GetErrorCode());
            return codeOf(c);
        }
    } else if (!overwrite) {
        ctx.rollback();
        return KBP_EXISTS;
    }
    QList<QByteArray> links;
    if (int r = profile.GetNetworkLinkNames(links))
        return r;
    const QByteArray home = profile.HomePage();
    const QByteArray link = links.isEmpty() ? QByteArray() : links.first();
    int r = WriteLeaf(ctx.tree(), node, "HomePage", DmtData(home.isNull() ? nullptr : home.constData()));
    if (!r)
        r = WriteLeaf(ctx.tree(), node, "OperatorLocked", DmtData(profile.OperatorLocked()));
    if (!r)
        r = WriteLeaf(ctx.tree(), node, "UserLocked", DmtData(profile.UserLocked()));
    if (!r)
        r = WriteLeaf(ctx.tree(), node, "ConnectionProfile", DmtData(link.isNull() ? nullptr : link.constData()));
    if (!r)
        r = WriteLeaf(ctx.tree(), node, "CookieProxy", DmtData(profile.CookieProxySetting()));
    if (r)
        return r;  // the context rolls the group back
    return ctx.commitAndFlush();
}

int KelvoBpManager::DeleteProfile(const QByteArray &name)
{
    TreeContext ctx;
    if (int r = ctx.OpenTree())
        return r;
    if (int r = ctx.begin())
        return r;
    if (PDmtErrorDescription e = ctx.tree()->DeleteNode(ProfileNodePath(name).constData()))
        return codeOf(e);
    // The default no longer names a profile; a failure to clear it does not undo the delete.
    if (followDefault(ctx.tree(), name, QByteArray(""), "Default profile deleted"))
        return KBP_TREE_ERROR;
    return ctx.commitAndFlush();
}

int KelvoBpManager::RenameProfile(const QByteArray &oldName, const QByteArray &newName)
{
    TreeContext ctx;
    if (int r = ctx.OpenTree())
        return r;
    PDmtNode existing;
    if (!ctx.tree()->GetNode(ProfileNodePath(newName).constData(), existing))
        return KBP_EXISTS;
    if (int r = ctx.begin())
        return r;
    if (PDmtErrorDescription e =
            ctx.tree()->RenameNode(ProfileNodePath(oldName).constData(), EscapeNodeName(newName).constData()))
        return codeOf(e);
    if (followDefault(ctx.tree(), oldName, newName, "Default profile renamed"))
        return KBP_TREE_ERROR;
    return ctx.commitAndFlush();
}

int KelvoBpManager::GetDefaultProfileName(QByteArray &name)
{
    name = QByteArray();
    TreeContext ctx;
    if (int r = ctx.OpenTree())
        return r;
    PDmtNode leaf;
    DMString value;
    const int d = readDefault(ctx.tree(), leaf, value);
    if (d == KBP_NOT_FOUND)
        return KBP_NO_DEFAULT;
    if (d)
        return d;
    name = QByteArray::fromStdString(value.str());
    if (name.isNull())
        name = QByteArray("");
    return KBP_OK;
}

int KelvoBpManager::SetDefaultProfile(const QByteArray &name)
{
    TreeContext ctx;
    if (int r = ctx.OpenTree())
        return r;
    PDmtNode node;
    if (PDmtErrorDescription e = ctx.tree()->GetNode(ProfileNodePath(name).constData(), node))
        return codeOf(e);
    PDmtNode conf;
    if (ctx.tree()->GetNode(kConfNode, conf))
        return KBP_TREE_ERROR;
    if (int r = WriteLeaf(ctx.tree(), conf, "DefaultProfile", DmtData(name.constData())))
        return r;
    return ctx.commitAndFlush();
}
