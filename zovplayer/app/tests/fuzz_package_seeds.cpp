// Seeds: a download descriptor and a playable package, as the player meets them.
#include "fixtures.h"
#include "fuzzreplay.h"

FuzzReplay FuzzReplay_config()
{
    FuzzReplay config;
    // Entities, a comment, both kinds of quotes and a CDATA section sit in one document, so
    // mutations start from each of these parser paths.
    const QByteArray descriptor =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><animation><title>dance &amp; song</title>"
        "<zovurl>http://origin.example/pkg.zov</zovurl><apn>wap</apn><code>c0de</code><size>4000</size>"
        "<!-- a comment --><name a=\"1\" b='2'>x<![CDATA[y]]></name></animation>";
    const QByteArray package = playablePackage(QStringLiteral("seed"));
    // No byte-order mark is added here, unlike the metadata inside the package.
    const QByteArray metadata = utf16le(metadataFor(QStringLiteral("meta"), zovw::Bytes(16, 7)));
    if (package.isEmpty()) {
        config.failure = "the seed package could not be made";
        return config;
    }
    // The count form of std::string keeps the zero selector, and explicit sizes keep the zero
    // bytes of the UTF-16 text; a plain C string would stop at the first.
    config.seeds = {
        std::string(1, '\0') + descriptor.toStdString(),
        std::string(1, '\0') + std::string(metadata.constData(), size_t(metadata.size())),
        std::string(1, '\1') + std::string(package.constData(), size_t(package.size())),
    };
    config.keepPrefix = 1;
    config.tokens = "<>/=\"'&;?!-[]";
    return config;
}
