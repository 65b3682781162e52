// Fuzz target: any bytes as a message, parsed in memory and from a file, every part decoded and
// the message assembled again.
#include "emailmimemsg.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

namespace {
// Decodes a part and its children, ignoring the results: the run looks for crashes, not for right
// answers. The depth limit bounds the stack this function uses on deeply nested messages.
void walk(const EMAIL_MultiPart &p, int depth)
{
    if (depth > 64)
        return;
    (void)p.getBody();
    QString text;
    p.getTextBody(text, 0);
    for (int i = 0; i < p.getSubMultiPartCount(); ++i)
        walk(*p.getSubMultiPart(i), depth + 1);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Copies the input, which belongs to the caller and may hold NUL bytes, hence the explicit
    // size.
    QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<int>(size));
    {
        EMAIL_MIME m(bytes);
        (void)m.getSubject(0);
        (void)m.getFrom(0);
        (void)m.getDate();
        (void)m.hasAttachment();
        (void)m.getAttachNum();
        QString body;
        m.getBody(body, 0);
        for (int i = 0; i < m.getMultiPartCount(); ++i) {
            EMAIL_MultiPart p;
            if (m.getMultiPart(i, p))
                walk(p, 0);
        }
        // The assembled text is parsed once more, so the writer's output also goes through the
        // parser.
        EMAIL_MIME again(m.assemble());
        (void)again.getMultiPartCount();
    }
    // Created once and kept for the whole process, so repeated inputs overwrite the same two
    // files.
    static QTemporaryDir dir;
    QString path = dir.filePath("fuzz.eml");
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        f.write(bytes);
        f.close();
        EMAIL_MIME fromFile;
        // Parts are fetched and written only after a successful parse.
        if (fromFile.parse(path) == 0) {
            QFile out(dir.filePath("out.eml"));
            if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
                fromFile.assemble(&out);
            for (int i = 0; i < fromFile.getMultiPartCount(); ++i) {
                EMAIL_MultiPart p;
                if (fromFile.getMultiPart(i, p))
                    walk(p, 0);
            }
        }
    }
    return 0;
}
