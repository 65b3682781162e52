/* WTLS certificates, the root store and chain verification. */
#include "wtls_cert.h"

#include "wtls_keyexchange.h"
#include "phonepath.h"
#include "hexdigit.h"

#include "crypto_primitives.h"
#include "wtls_record.h"

#include <openssl/crypto.h>

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const char kCertDir[] = "/usr/setup/cert/wtls/";
/* Every file of the folder is served as a verified, enabled root of rank 0 in WTLS format. */
const char kImageHeader[] = "RMTT01xxxxxxxxxx";

struct TableEntry {
    std::string file;
    uint16_t size = 0;
    std::string name;
    uint32_t expiry = 0;
    uint8_t enabled = 0;
};
TableEntry g_table[CM_WTLS_CERT_MAX_NUM + 1];
int g_found = 0;
bool g_scanned = false;
std::vector<cm_RootNode> g_roots;
bool g_rootList = false;

struct Reader {
    const uint8_t *p;
    size_t len, pos;
    bool has(size_t n) const { return len - pos >= n; }
    uint8_t u8() { return p[pos++]; }
    uint16_t u16()
    {
        uint16_t v = (uint16_t)(p[pos] << 8 | p[pos + 1]);
        pos += 2;
        return v;
    }
    uint32_t u32()
    {
        uint32_t v = (uint32_t)p[pos] << 24 | (uint32_t)p[pos + 1] << 16 | (uint32_t)p[pos + 2] << 8 | p[pos + 3];
        pos += 4;
        return v;
    }
    std::string bytes(size_t n)
    {
        std::string s(reinterpret_cast<const char *>(p + pos), n);
        pos += n;
        return s;
    }
};

/* An identifier after its type byte; subject identifiers refuse every type but the four known. */
int readIdentifier(Reader &r, uint8_t type, wtls_Identifier *id)
{
    id->type = type;
    id->charset = 0;
    id->name.clear();
    switch (type) {
    case 0: return WTLS_CERT_OK;
    case 1:
        if (!r.has(3))
            return WTLS_PARSE_FAIL;
        id->charset = r.u16();
        {
            uint8_t n = r.u8();
            if (!r.has(n))
                return WTLS_PARSE_FAIL;
            id->name = r.bytes(n);
        }
        return WTLS_CERT_OK;
    case 2: {
        if (!r.has(1))
            return WTLS_PARSE_FAIL;
        uint8_t n = r.u8();
        if (!r.has(n))
            return WTLS_PARSE_FAIL;
        id->name = r.bytes(n);
        return WTLS_CERT_OK;
    }
    case 254:
        if (!r.has(20))
            return WTLS_PARSE_FAIL;
        id->name = r.bytes(20);
        return WTLS_CERT_OK;
    default: return WTLS_UNKNOWN_CA; /* X.509 names and unknown kinds */
    }
}


bool hasCertExtension(const char *name)
{
    return strstr(name, ".crt") || strstr(name, ".cer") || strstr(name, ".bin");
}

/* Opens a file of the certificate folder for reading without following a link. */
int openCertFile(const std::string &file)
{
    return open((Plat_fixedPath(std::string(kCertDir)) + file).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
}

uint8_t kxSuiteOf(const wtls_Certificate &c)
{
    if (c.key_type != 2)
        return 31;
    return c.modulus.size() == 64 ? 9 : c.modulus.size() == 96 ? 10 : 8;
}

std::string sha1(const std::string &data)
{
    uint8_t d[20];
    wtls_digest(1, reinterpret_cast<const uint8_t *>(data.data()), data.size(), d);
    return std::string(reinterpret_cast<const char *>(d), sizeof d);
}
} // namespace

int get_WTLScert(const uint8_t *data, size_t len, size_t *used, wtls_Certificate *c)
{
    if (!data || !c)
        return WTLS_PARSE_FAIL;
    Reader r = {data, len, 0};
    if (!r.has(3))
        return WTLS_PARSE_FAIL;
    c->version = r.u8();
    c->sig_alg = r.u8();
    uint8_t t = r.u8();
    if (t == 255)
        return WTLS_UNKNOWN_CA;
    int rc = readIdentifier(r, t, &c->issuer);
    if (rc != WTLS_CERT_OK)
        return rc == WTLS_UNKNOWN_CA ? WTLS_PARSE_FAIL : rc;
    if (!r.has(9))
        return WTLS_PARSE_FAIL;
    c->not_before = r.u32();
    c->not_after = r.u32();
    rc = readIdentifier(r, r.u8(), &c->subject);
    if (rc != WTLS_CERT_OK)
        return rc;
    if (!r.has(2))
        return WTLS_PARSE_FAIL;
    c->key_type = r.u8();
    c->param_index = r.u8();
    if (c->param_index != 0 || c->key_type != 2)
        return WTLS_PARSE_FAIL;
    std::string *parts[3] = {&c->exponent, &c->modulus, &c->signature};
    for (int i = 0; i < 3; ++i) {
        if (!r.has(2))
            return WTLS_PARSE_FAIL;
        size_t at = r.pos;
        uint16_t n = r.u16();
        if (!r.has(n))
            return WTLS_PARSE_FAIL;
        if (i == 2)
            c->tbs.assign(reinterpret_cast<const char *>(data), at);
        *parts[i] = r.bytes(n);
    }
    if (used)
        *used = r.pos;
    return WTLS_CERT_OK;
}

int cm_identifier_equal(const wtls_Identifier &a, const wtls_Identifier &b)
{
    if (a.type != b.type)
        return 0;
    switch (a.type) {
    case 0: return 1;
    case 1: return a.charset == b.charset && a.name == b.name;
    case 2: case 254: case 255: return a.name == b.name;
    default: return 0;
    }
}

int cm_util_parse_file(uint8_t id, const uint8_t *image, size_t len, cm_FileInfo *out)
{
    if (!image || id == 0 || !out || len < 16)
        return CM_ERROR_PARAM;
    cm_FileInfo f;
    f.id = id;
    f.attrs = 2 << 2 | CM_ATTR_ENABLED;
    switch (image[0]) {
    case 'R': case 'r': break;
    case 'O': case 'o': return CM_ERROR_SKIPPED;
    default: return CM_ERROR_INVALID;
    }
    f.attrs = 0;
    switch (image[1]) {
    case 'M': case 'm': break;
    case 'O': case 'o': f.attrs |= 1 << 2; break;
    case 'U': case 'u': f.attrs |= 2 << 2; break;
    default: return CM_ERROR_INVALID;
    }
    for (int i = 2; i <= 3; ++i) {
        uint8_t bit = i == 2 ? CM_ATTR_VERIFIED : CM_ATTR_ENABLED;
        if (image[i] == 'T' || image[i] == 't')
            f.attrs |= bit;
        else if (image[i] != 'F' && image[i] != 'f')
            return CM_ERROR_INVALID;
    }
    int rank = Plat_hexDigit(image[4]);
    if (rank < 0 || image[5] != '1')
        return CM_ERROR_INVALID;
    f.rank = (uint8_t)rank;
    f.format = 1;
    if (get_WTLScert(image + 16, len - 16, nullptr, &f.cert) != WTLS_CERT_OK)
        return CM_ERROR_INVALID;
    *out = f;
    return CM_ERROR_SUCCESS;
}

int cm_init_rootList(void)
{
    g_roots.clear();
    g_rootList = true;
    return 1;
}

void cm_clear_rootList(void)
{
    g_roots.clear();
    g_rootList = false;
}

const std::vector<cm_RootNode> &cm_get_list(void) { return g_roots; }

int cm_add_certificate(uint8_t id, const uint8_t *image, size_t len)
{
    cm_FileInfo f;
    int rc = cm_util_parse_file(id, image, len, &f);
    if (rc != CM_ERROR_SUCCESS)
        return rc;
    if (!g_rootList || (f.attrs & 3) != 0 || f.format != 1)
        return CM_ERROR_PARAM;
    for (const cm_RootNode &n : g_roots)
        if (n.id == id)
            return CM_ERROR_PARAM;
    cm_RootNode node;
    node.id = id;
    node.rank = f.rank;
    node.attrs = f.attrs;
    node.sig_alg = f.cert.sig_alg;
    node.key_type = f.cert.key_type;
    node.kx_suite = kxSuiteOf(f.cert);
    node.not_before = f.cert.not_before;
    node.not_after = f.cert.not_after;
    node.subject = f.cert.subject;
    /* Best (lowest non-zero) rank first, newer before older among equals, rank 0 at the tail. */
    size_t at = g_roots.size();
    if (node.rank != 0) {
        at = 0;
        while (at < g_roots.size() && g_roots[at].rank != 0 && g_roots[at].rank < node.rank)
            ++at;
    }
    g_roots.insert(g_roots.begin() + (long)at, node);
    return CM_ERROR_SUCCESS;
}

void cm_rescan(void)
{
    g_scanned = false;
    g_found = 0;
    for (TableEntry &e : g_table)
        e = TableEntry();
}

int CM_WTLSGetCertNumber(void)
{
    if (g_scanned)
        return g_found;
    g_scanned = true;
    g_found = 0;
    DIR *d = opendir(Plat_fixedPath(std::string(kCertDir)).c_str());
    if (!d)
        return 0;
    bool lastRecorded = true;
    while (struct dirent *e = readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        if (!hasCertExtension(e->d_name)) {
            printf("CM: %s: INVALID FILE EXTENSION\n", e->d_name);
            continue;
        }
        if (strlen(e->d_name) > 18) {
            printf("CM: %s: FILENAME IS TOO LONG\n", e->d_name);
            continue;
        }
        int fd = openCertFile(e->d_name);
        if (fd < 0)
            continue;
        struct stat st;
        bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
        close(fd);
        if (!regular)
            continue;
        ++g_found;
        lastRecorded = g_found <= CM_WTLS_CERT_MAX_NUM;
        if (lastRecorded) {
            g_table[g_found].file = e->d_name;
            g_table[g_found].size = (uint16_t)(st.st_size > 0xFFFF ? 0xFFFF : st.st_size);
        }
    }
    closedir(d);
    /* A seventh file cannot be recorded: this scan yields none (later calls see the count). */
    return lastRecorded ? g_found : 0;
}

int CM_WTLSGetCertificate(int index, uint8_t *buf, size_t *len)
{
    if (index < 1 || index > CM_WTLS_CERT_MAX_NUM || !buf || !len || g_table[index].file.empty())
        return 0;
    int fd = openCertFile(g_table[index].file);
    if (fd < 0)
        return 0;
    memcpy(buf, kImageHeader, 16);
    /* The image buffer holds 700 bytes: a larger file is read no further than it holds. */
    size_t want = g_table[index].size;
    if (want > CM_IMAGE_MAX - 16)
        want = CM_IMAGE_MAX - 16;
    size_t got = 0;
    while (got < want) {
        ssize_t n = read(fd, buf + 16 + got, want - got);
        if (n <= 0)
            break;
        got += (size_t)n;
    }
    close(fd);
    *len = 16 + got;
    return 1;
}

int getInfoFromCertTable(int index, std::string *name, uint32_t *expiry, uint8_t *enabled)
{
    if (index < 0 || index > CM_WTLS_CERT_MAX_NUM)
        return 0;
    if (name)
        *name = g_table[index].name;
    if (expiry)
        *expiry = g_table[index].expiry;
    if (enabled)
        *enabled = g_table[index].enabled;
    return 1;
}

/* Called after loading: the display information of each root, from its node. */
void cm_fill_certTable(void)
{
    for (const cm_RootNode &n : g_roots) {
        if (n.id > CM_WTLS_CERT_MAX_NUM)
            continue;
        g_table[n.id].name = n.subject.name;
        g_table[n.id].expiry = n.not_after;
        g_table[n.id].enabled = (n.attrs & CM_ATTR_ENABLED) ? 1 : 0;
    }
}

int wtls_validate_certificate(const wtls_Certificate &c, int suite, uint32_t now)
{
    if (!wtls_check_rsaKeySize(suite, c.modulus.size()))
        return WTLS_PARSE_FAIL;
    if (now < c.not_before || now > c.not_after)
        return WTLS_CERT_EXPIRED;
    if (c.sig_alg != 2)
        return WTLS_CERT_BAD_ALGORITHM;
    if (c.version != 1)
        return WTLS_CERT_BAD_VERSION;
    return WTLS_CERT_OK;
}

int wtls_issuer_matches(const wtls_Identifier &child, const wtls_Identifier &parent)
{
    if (child.type != parent.type)
        return 0;
    switch (child.type) {
    case 1: {
        /* A CA's subject ends in its own four-byte marker, which the issuer names of the
         * certificates it signs replace with "T=ca". */
        if (child.charset != 106 || parent.charset != 106 || child.name.size() < 4 ||
            child.name.size() + 4 != parent.name.size())
            return 0;
        size_t n = child.name.size() - 4;
        return child.name.compare(0, n, parent.name, 0, n) == 0 && child.name.compare(n, 4, "T=ca") == 0;
    }
    case 2: case 254: return child.name == parent.name;
    default: return 0;
    }
}

int wtls_verify_signature(const wtls_Certificate &child, const wtls_Certificate &issuer)
{
    const std::string &n = issuer.modulus, &e = issuer.exponent, &s = child.signature;
    if (n.empty() || e.empty() || n.size() > 0xFFFF || e.size() > 0xFFFF || s.size() > n.size())
        return WTLS_CERT_BAD_SIGNATURE;
    auto piece = [](const std::string &v) {
        return crypto_block{(uint16_t)v.size(), reinterpret_cast<const uint8_t *>(v.data())};
    };
    crypto_block nb = piece(n), eb = piece(e), sb = piece(s);
    /* Block type 1 around the bare 20-byte SHA-1 of the signed bytes. A signature not below the
     * modulus is refused inside. */
    uint8_t got[20];
    if (rsa_public_decrypt(&sb, &nb, &eb, got, sizeof got, 1) != CRYPTO_OK)
        return WTLS_CERT_BAD_SIGNATURE;
    std::string digest = sha1(child.tbs);
    return CRYPTO_memcmp(got, digest.data(), 20) == 0 ? WTLS_CERT_OK : WTLS_CERT_BAD_SIGNATURE;
}

int cm_find_root(const wtls_Certificate &top, wtls_Certificate *root)
{
    for (const cm_RootNode &n : g_roots) {
        if (!cm_identifier_equal(n.subject, top.issuer) || n.sig_alg != top.sig_alg || n.key_type != top.key_type ||
            (n.attrs & (CM_ATTR_VERIFIED | CM_ATTR_ENABLED)) != (CM_ATTR_VERIFIED | CM_ATTR_ENABLED))
            continue;
        uint8_t image[CM_IMAGE_MAX];
        size_t len = 0;
        cm_FileInfo f;
        if (!CM_WTLSGetCertificate(n.id, image, &len) || cm_util_parse_file(n.id, image, len, &f) != CM_ERROR_SUCCESS)
            continue;
        if (root)
            *root = f.cert;
        return 1;
    }
    return 0;
}

int wtls_verify_chain(const uint8_t *list, size_t len, int suite, uint32_t now, wtls_Certificate *server,
                      int *expired)
{
    if (!list || !expired)
        return WTLS_PARSE_FAIL;
    *expired = 0;
    size_t pos = 0;
    wtls_Certificate child;
    bool first = true;
    while (pos < len) {
        if (list[pos] != 1)
            return WTLS_CERT_NOT_WTLS;
        ++pos;
        wtls_Certificate c;
        size_t used = 0;
        int rc = get_WTLScert(list + pos, len - pos, &used, &c);
        if (rc != WTLS_CERT_OK)
            return rc;
        pos += used;
        rc = wtls_validate_certificate(c, suite, now);
        if (rc == WTLS_CERT_EXPIRED)
            *expired = 1;
        else if (rc != WTLS_CERT_OK)
            return rc;
        if (first) {
            if (server)
                *server = c;
            first = false;
        } else {
            if (!wtls_issuer_matches(child.issuer, c.subject))
                return WTLS_UNKNOWN_CA;
            rc = wtls_verify_signature(child, c);
            if (rc != WTLS_CERT_OK)
                return rc;
        }
        child = c;
    }
    if (first)
        return WTLS_PARSE_FAIL;
    wtls_Certificate root;
    if (!cm_find_root(child, &root))
        return WTLS_UNKNOWN_CA;
    if (wtls_verify_signature(child, root) != WTLS_CERT_OK)
        return WTLS_CERT_INTERNAL;
    /* Verified up to a trusted root; an expired certificate anywhere in it is told apart. */
    return *expired ? WTLS_CERT_EXPIRED : WTLS_CERT_OK;
}
