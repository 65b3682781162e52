// The stack's own primitives against OpenSSL (libtomcrypt for RC5, which OpenSSL lacks): an
// RSA-1024 public operation with e = 65537, and RC5, triple DES and SHA-1 over 16 KB buffers.
// Each pair runs on the same data; compare the pairs' times or bytes per second.
#include "crypto_primitives.h"
#include "rsa_testkey.h"
#include "tomcrypt_rc5.h"

#include <benchmark/benchmark.h>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <vector>

namespace {
// The size must stay a multiple of 8, the cipher block, and of 4096, the step of the SHA-1 loop:
// 16384 is 2048 blocks or 4 steps.
enum { BUFFER = 16384 };

// Fills n bytes by a fixed formula, so both halves of a pair start from equal input: bytes 0, 1
// and 2 are 7, 138 and 13 (269 modulo 256).
std::vector<uint8_t> data(size_t n)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = (uint8_t)(i * 131 + 7);
    return v;
}

// The function-local static builds the key on the first call and then shares it between both RSA
// benchmarks. Each calls this before its timed loop, so building the key is never measured.
RsaTestKey &key()
{
    static RsaTestKey k(1024);
    return k;
}

void Rsa1024Public_Own(benchmark::State &state)
{
    std::vector<uint8_t> secret = data(20), out(128);
    // These blocks only point into the vectors, which must outlive the loop.
    crypto_block s = {20, secret.data()}, n = {(uint16_t)key().n.size(), key().n.data()},
                 e = {(uint16_t)key().e.size(), key().e.data()};
    for (auto _ : state)
        benchmark::DoNotOptimize(rsa_public_encrypt(&s, &n, &e, out.data(), 2));
}

void Rsa1024Public_OpenSsl(benchmark::State &state)
{
    std::vector<uint8_t> secret = data(20), out(128);
    EVP_PKEY_CTX *c = EVP_PKEY_CTX_new(key().pkey, nullptr);
    EVP_PKEY_encrypt_init(c);
    EVP_PKEY_CTX_set_rsa_padding(c, RSA_PKCS1_PADDING);
    for (auto _ : state) {
        // OpenSSL reads len as the room in out and overwrites it with the length written, so it is
        // set again before each call.
        size_t len = out.size();
        benchmark::DoNotOptimize(EVP_PKEY_encrypt(c, out.data(), &len, secret.data(), secret.size()));
    }
    EVP_PKEY_CTX_free(c);
}

void Rc5Cbc_Own(benchmark::State &state)
{
    std::vector<uint8_t> buf = data(BUFFER);
    rc5_cbc_ctx c = {};
    c.direction = 1;
    for (auto _ : state)
        benchmark::DoNotOptimize(rc5_cbc(buf.data(), buf.size(), &c, 0));
    // Read after the loop, when the iteration count is final: 1000 iterations report 16,384,000
    // bytes.
    state.SetBytesProcessed((int64_t)state.iterations() * BUFFER);
}

void Rc5Cbc_Libtomcrypt(benchmark::State &state)
{
    std::vector<uint8_t> buf = data(BUFFER);
    uint8_t key[16] = {0}, iv[8] = {0};
    for (auto _ : state)
        benchmark::DoNotOptimize(tomcrypt_rc5_cbc_encrypt(key, 16, iv, buf.data(), buf.size()));
    state.SetBytesProcessed((int64_t)state.iterations() * BUFFER);
}

void TripleDesCbc_Own(benchmark::State &state)
{
    std::vector<uint8_t> buf = data(BUFFER);
    des3_cbc_ctx c = {};
    // Must match the key formula in the OpenSSL twin. Products wrap at a byte: i = 15 gives 255, i
    // = 16 gives 16.
    for (int i = 0; i < 24; ++i)
        c.key[i] = (uint8_t)(i * 17);
    c.direction = 1;
    for (auto _ : state)
        benchmark::DoNotOptimize(des3_cbc(buf.data(), buf.size(), &c));
    state.SetBytesProcessed((int64_t)state.iterations() * BUFFER);
}

void TripleDesCbc_OpenSsl(benchmark::State &state)
{
    // OpenSSL asks for up to a block of spare room beyond the input length in an update's output.
    std::vector<uint8_t> buf = data(BUFFER), out(BUFFER + 8);
    uint8_t key[24], iv[8] = {0};
    for (int i = 0; i < 24; ++i)
        key[i] = (uint8_t)(i * 17);
    EVP_CIPHER_CTX *c = EVP_CIPHER_CTX_new();
    // The key schedule is set up once, outside the timing, and the CBC chaining value carries over
    // between iterations.
    EVP_CipherInit_ex(c, EVP_des_ede3_cbc(), nullptr, key, iv, 1);
    EVP_CIPHER_CTX_set_padding(c, 0);
    for (auto _ : state) {
        int n = 0;
        benchmark::DoNotOptimize(EVP_CipherUpdate(c, out.data(), &n, buf.data(), (int)buf.size()));
    }
    EVP_CIPHER_CTX_free(c);
    state.SetBytesProcessed((int64_t)state.iterations() * BUFFER);
}

void Sha1_Own(benchmark::State &state)
{
    std::vector<uint8_t> buf = data(BUFFER);
    uint8_t out[20];
    for (auto _ : state) {
        sha1_ctx c;
        sha1_init(&c);
        // Each block claims a full 4096 bytes, at offsets 0, 4096, 8192 and 12288; a size that is
        // no multiple would be read past its end.
        for (size_t off = 0; off < buf.size(); off += 4096) {
            crypto_block b = {4096, buf.data() + off};
            sha1_update(&c, &b);
        }
        sha1_final(&c, out);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * BUFFER);
}

void Sha1_OpenSsl(benchmark::State &state)
{
    std::vector<uint8_t> buf = data(BUFFER);
    uint8_t out[20];
    for (auto _ : state) {
        unsigned int n = 0;
        // The one-shot call covers init, update and final, the same span as the loop body above.
        EVP_Digest(buf.data(), buf.size(), out, &n, EVP_sha1(), nullptr);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * BUFFER);
}
} // namespace

BENCHMARK(Rsa1024Public_Own);
BENCHMARK(Rsa1024Public_OpenSsl);
BENCHMARK(Rc5Cbc_Own);
BENCHMARK(Rc5Cbc_Libtomcrypt);
BENCHMARK(TripleDesCbc_Own);
BENCHMARK(TripleDesCbc_OpenSsl);
BENCHMARK(Sha1_Own);
BENCHMARK(Sha1_OpenSsl);
BENCHMARK_MAIN();
