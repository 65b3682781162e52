// Carrier push files arrive over the air: whatever bytes one holds, the readers of the file, the
// e-mail notification (WBXML), the setting and the removal message end with a kind or a refusal,
// never a fault. The first byte chooses: 0 the whole file, 1 a notification body, 2 a setting
// body, 3 a removal body.
#include "emailaccount.h"
#include "emailpushfile.h"

#include <QDir>
#include <QFile>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray body(reinterpret_cast<const char *>(data + 1), int(size - 1));
    EMAIL_STRUCT_ACCOUNTINFO_S record;
    EMAIL_ACCOUNT_initAccountInfo(record);
    EMAIL_PushRemoval removal;
    QString user, server, address;
    switch (data[0] % 4) {
    case 0: {
        // The fuzz drivers run in a folder of their own; the push file lies there.
        const QString path = QDir::currentPath() + QStringLiteral("/fuzz-push.wbx");
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(body);
        f.close();
        EMAIL_PushFile_parse(path, record, removal);
        break;
    }
    case 1:
        EMAIL_PushFile_parseNotification(body, user, server, address);
        break;
    case 2:
        EMAIL_PushFile_parseSetting(body, record);
        break;
    default:
        EMAIL_PushFile_parseRemoval(body, removal, address);
        break;
    }
    return 0;
}
