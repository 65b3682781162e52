/*
 * Reads values from the device-management tree in short sessions. Both public calls pass a lambda
 * to withSubtree, which starts the library, opens the subtree, runs the lambda and shuts the
 * library down. readString keeps a missing node apart from a failed read, so an absent portal name
 * or URL is accepted while a read error makes the call false.
 */
#include "am_dmt.h"

#include "dmtree.h"

const char AM_DMT_PRINCIPAL[] = "localhost";

namespace {
// Opens the subtree, runs read on it, and always closes what it opened.
template <class Fn>
bool withSubtree(const QByteArray &path, Fn read)
{
    if (!DmtTreeFactory::Initialize())
        return false;
    bool result = false;
    {
        // The inner block destroys the tree and error objects before Uninitialize runs, so neither
        // outlives the library session.
        PDmtTree tree;
        PDmtErrorDescription e = DmtTreeFactory::GetSubtree(DmtPrincipal(AM_DMT_PRINCIPAL), path.constData(), tree);
        if (!e && tree)
            result = read(*tree);
    }
    DmtTreeFactory::Uninitialize();
    return result;
}

enum ReadResult { Missing, Failed, Read };

ReadResult readString(DmtTree &tree, const char *node, QString &out)
{
    PDmtNode n;
    // A lookup error counts as Missing; Failed is kept for a node that was found but gave no
    // string.
    if (tree.GetNode(node, n) || !n)
        return Missing;
    DmtData data;
    DMString s;
    if (n->GetValue(data) || data.GetString(s))
        return Failed;
    out = s.IsNull() ? QString(QLatin1String("")) : QString::fromUtf8(s.c_str());
    return Read;
}
}  // namespace

bool AM_Dmt_getPortalLink(QString *url, QString *name)
{
    return withSubtree("./DevDetail/Ext/Conf/DynamicURL/InvNet/MainMenu/y_portal", [&](DmtTree &tree) {
        QString v;
        const ReadResult n = readString(tree, "Name", v);
        if (n == Failed)
            return false;
        if (n == Read && name)
            *name = v;
        const ReadResult u = readString(tree, "URL", v);
        if (u == Failed)
            return false;
        if (u == Read && url)
            *url = v;
        return true;
    });
}

bool AM_Dmt_getAutoStart(const QString &nodePath)
{
    return withSubtree(nodePath.toLatin1(), [](DmtTree &tree) {
        PDmtNode n;
        if (tree.GetNode("AutoStart", n) || !n)
            return false;
        DmtData data;
        BOOLEAN on = false;
        if (n->GetValue(data) || data.GetBoolean(on))
            return false;
        return bool(on);
    });
}
