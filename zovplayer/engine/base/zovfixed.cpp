#include "zovfixed.h"

#include <cmath>

ZovFixed ZovFixedMul(ZovFixed a, ZovFixed b)
{
    return (int32_t)(((int64_t)a * b) >> 16);
}

int32_t ZovFixedMulHigh(int32_t a, int32_t b) { return (int32_t)(((int64_t)a * b) >> 32); }

int32_t ZovFixedMulShift(int32_t a, int32_t b, int s) { return (int32_t)(((int64_t)a * b) >> s); }

ZovFixed ZovFixedDiv(ZovFixed a, ZovFixed b)
{
    if (b == 0)
        return 0;
    return (int32_t)((int64_t)a * 65536 / b);
}

ZovFixed ZovFixedDivWide(ZovFixed a, ZovFixed b)
{
    if (b == 0)
        return 0;
    return (int32_t)(((int64_t)a * 65536 * 65536) / ((int64_t)b * 65536));
}

int32_t ZovFixedDivShift(int32_t a, int32_t b, int s)
{
    if (b == 0)
        return a >= 0 ? 0x7FFFFFFF : (int32_t)0x80000000;
    return (int32_t)(((int64_t)a * ((int64_t)1 << s)) / b);
}

int32_t ZovFixedRoundShift(int32_t a, int s)
{
    if (s > 0)
        return (int32_t)(((int64_t)a + ((int64_t)1 << (s - 1))) >> s);
    return (int32_t)((uint32_t)a << -s);
}

/* Entry i = floor(sin(i/4 degrees) * 2^31), quarter degrees from 0 to 127.75. */
static const uint32_t s_sine[512] = {
    0x00000000u, 0x008EFA17u, 0x011DF37Cu, 0x01ACEB7Cu, 0x023BE165u, 0x02CAD484u,
    0x0359C428u, 0x03E8AF9Du, 0x04779632u, 0x05067734u, 0x059551F1u, 0x062425B6u,
    0x06B2F1D2u, 0x0741B592u, 0x07D07044u, 0x085F2136u, 0x08EDC7B6u, 0x097C6312u,
    0x0A0AF299u, 0x0A997597u, 0x0B27EB5Cu, 0x0BB65335u, 0x0C44AC72u, 0x0CD2F660u,
    0x0D61304Du, 0x0DEF5989u, 0x0E7D7162u, 0x0F0B7727u, 0x0F996A26u, 0x102749AEu,
    0x10B5150Fu, 0x1142CB97u, 0x11D06C96u, 0x125DF75Bu, 0x12EB6B35u, 0x1378C774u,
    0x14060B67u, 0x1493365Fu, 0x152047AAu, 0x15AD3E9Au, 0x163A1A7Eu, 0x16C6DAA6u,
    0x17537E63u, 0x17E00505u, 0x186C6DDDu, 0x18F8B83Cu, 0x1984E373u, 0x1A10EED2u,
    0x1A9CD9ACu, 0x1B28A351u, 0x1BB44B13u, 0x1C3FD044u, 0x1CCB3236u, 0x1D56703Bu,
    0x1DE189A5u, 0x1E6C7DC7u, 0x1EF74BF2u, 0x1F81F37Bu, 0x200C73B4u, 0x2096CBF0u,
    0x2120FB83u, 0x21AB01BFu, 0x2234DDFAu, 0x22BE8F87u, 0x234815BAu, 0x23D16FE7u,
    0x245A9D64u, 0x24E39D85u, 0x256C6F9Fu, 0x25F51307u, 0x267D8713u, 0x2705CB19u,
    0x278DDE6Eu, 0x2815C069u, 0x289D7061u, 0x2924EDABu, 0x29AC37A0u, 0x2A334D95u,
    0x2ABA2EE3u, 0x2B40DAE2u, 0x2BC750E9u, 0x2C4D9050u, 0x2CD39870u, 0x2D5968A2u,
    0x2DDF003Fu, 0x2E645EA0u, 0x2EE9831Fu, 0x2F6E6D15u, 0x2FF31BDDu, 0x30778ED2u,
    0x30FBC54Du, 0x317FBEAAu, 0x32037A45u, 0x3286F778u, 0x330A35A1u, 0x338D341Au,
    0x340FF242u, 0x34926F73u, 0x3514AB0Du, 0x3596A46Cu, 0x36185AEEu, 0x3699CDF1u,
    0x371AFCD4u, 0x379BE6F6u, 0x381C8BB5u, 0x389CEA71u, 0x391D028Bu, 0x399CD362u,
    0x3A1C5C56u, 0x3A9B9CC9u, 0x3B1A941Cu, 0x3B9941B0u, 0x3C17A4E8u, 0x3C95BD25u,
    0x3D1389CBu, 0x3D910A3Cu, 0x3E0E3DDBu, 0x3E8B240Eu, 0x3F07BC37u, 0x3F8405BBu,
    0x3FFFFFFFu, 0x407BAA69u, 0x40F7045Fu, 0x41720D45u, 0x41ECC483u, 0x42672980u,
    0x42E13BA3u, 0x435AFA54u, 0x43D464FAu, 0x444D7AFFu, 0x44C63BCBu, 0x453EA6C7u,
    0x45B6BB5Du, 0x462E78F8u, 0x46A5DF02u, 0x471CECE6u, 0x4793A210u, 0x4809FDEBu,
    0x487FFFE3u, 0x48F5A767u, 0x496AF3E1u, 0x49DFE4C2u, 0x4A547975u, 0x4AC8B16Bu,
    0x4B3C8C11u, 0x4BB008D8u, 0x4C232730u, 0x4C95E687u, 0x4D084651u, 0x4D7A45FDu,
    0x4DEBE4FEu, 0x4E5D22C5u, 0x4ECDFEC6u, 0x4F3E7874u, 0x4FAE8F42u, 0x501E42A5u,
    0x508D9211u, 0x50FC7CFBu, 0x516B02D8u, 0x51D92320u, 0x5246DD48u, 0x52B430C8u,
    0x53211D18u, 0x538DA1AEu, 0x53F9BE04u, 0x54657194u, 0x54D0BBD6u, 0x553B9C45u,
    0x55A6125Bu, 0x56101D94u, 0x5679BD6Bu, 0x56E2F15Du, 0x574BB8E6u, 0x57B41383u,
    0x581C00B3u, 0x58837FF3u, 0x58EA90C3u, 0x595132A2u, 0x59B7650Fu, 0x5A1D278Cu,
    0x5A827999u, 0x5AE75AB9u, 0x5B4BCA6Cu, 0x5BAFC836u, 0x5C13539Au, 0x5C766C1Cu,
    0x5CD91140u, 0x5D3B428Bu, 0x5D9CFF83u, 0x5DFE47ADu, 0x5E5F1A90u, 0x5EBF77B4u,
    0x5F1F5EA0u, 0x5F7ECEDDu, 0x5FDDC7F3u, 0x603C496Cu, 0x609A52D2u, 0x60F7E3B0u,
    0x6154FB90u, 0x61B19A00u, 0x620DBE8Bu, 0x626968BEu, 0x62C49827u, 0x631F4C54u,
    0x637984D4u, 0x63D34136u, 0x642C810Bu, 0x648543E3u, 0x64DD894Fu, 0x653550E2u,
    0x658C9A2Du, 0x65E364C4u, 0x6639B03Au, 0x668F7C24u, 0x66E4C817u, 0x673993A8u,
    0x678DDE6Eu, 0x67E1A7FFu, 0x6834EFF3u, 0x6887B5E1u, 0x68D9F964u, 0x692BBA13u,
    0x697CF789u, 0x69CDB161u, 0x6A1DE736u, 0x6A6D98A4u, 0x6ABCC547u, 0x6B0B6CBCu,
    0x6B598EA2u, 0x6BA72A97u, 0x6BF4403Au, 0x6C40CF2Bu, 0x6C8CD70Bu, 0x6CD8577Au,
    0x6D23501Au, 0x6D6DC08Eu, 0x6DB7A879u, 0x6E01077Fu, 0x6E49DD44u, 0x6E92296Du,
    0x6ED9EBA1u, 0x6F212385u, 0x6F67D0C0u, 0x6FADF2FCu, 0x6FF389DFu, 0x70389513u,
    0x707D1443u, 0x70C10717u, 0x71046D3Du, 0x71474660u, 0x7189922Bu, 0x71CB504Eu,
    0x720C8074u, 0x724D224Eu, 0x728D358Bu, 0x72CCB9DAu, 0x730BAEEDu, 0x734A1474u,
    0x7387EA23u, 0x73C52FABu, 0x7401E4C0u, 0x743E0917u, 0x74799C65u, 0x74B49E5Fu,
    0x74EF0EBBu, 0x7528ED32u, 0x75623979u, 0x759AF34Bu, 0x75D31A60u, 0x760AAE72u,
    0x7641AF3Cu, 0x76781C79u, 0x76ADF5E6u, 0x76E33B3Eu, 0x7717EC41u, 0x774C08ABu,
    0x777F903Bu, 0x77B282B3u, 0x77E4DFD1u, 0x7816A758u, 0x7847D909u, 0x787874A6u,
    0x78A879F4u, 0x78D7E8B5u, 0x7906C0AFu, 0x793501A8u, 0x7962AB66u, 0x798FBDB0u,
    0x79BC384Du, 0x79E81B06u, 0x7A1365A4u, 0x7A3E17F2u, 0x7A6831B9u, 0x7A91B2C7u,
    0x7ABA9AE6u, 0x7AE2E9E3u, 0x7B0A9F8Du, 0x7B31BBB2u, 0x7B583E20u, 0x7B7E26A9u,
    0x7BA3751Du, 0x7BC8294Cu, 0x7BEC430Au, 0x7C0FC229u, 0x7C32A67Du, 0x7C54EFDBu,
    0x7C769E17u, 0x7C97B108u, 0x7CB82885u, 0x7CD80464u, 0x7CF7447Eu, 0x7D15E8ADu,
    0x7D33F0C9u, 0x7D515CAEu, 0x7D6E2C37u, 0x7D8A5F3Fu, 0x7DA5F5A4u, 0x7DC0EF44u,
    0x7DDB4BFBu, 0x7DF50BABu, 0x7E0E2E32u, 0x7E26B371u, 0x7E3E9B49u, 0x7E55E59Du,
    0x7E6C9250u, 0x7E82A146u, 0x7E981262u, 0x7EACE58Au, 0x7EC11AA4u, 0x7ED4B197u,
    0x7EE7AA4Bu, 0x7EFA04A8u, 0x7F0BC096u, 0x7F1CDE00u, 0x7F2D5CD1u, 0x7F3D3CF3u,
    0x7F4C7E53u, 0x7F5B20DFu, 0x7F692483u, 0x7F76892Eu, 0x7F834ED0u, 0x7F8F7558u,
    0x7F9AFCB8u, 0x7FA5E4E1u, 0x7FB02DC5u, 0x7FB9D758u, 0x7FC2E18Eu, 0x7FCB4C5Au,
    0x7FD317B4u, 0x7FDA4390u, 0x7FE0CFE7u, 0x7FE6BCAFu, 0x7FEC09E2u, 0x7FF0B779u,
    0x7FF4C56Eu, 0x7FF833BDu, 0x7FFB025Fu, 0x7FFD3153u, 0x7FFEC096u, 0x7FFFB025u,
    0x80000000u, 0x7FFFB025u, 0x7FFEC096u, 0x7FFD3153u, 0x7FFB025Fu, 0x7FF833BDu,
    0x7FF4C56Eu, 0x7FF0B779u, 0x7FEC09E2u, 0x7FE6BCAFu, 0x7FE0CFE7u, 0x7FDA4390u,
    0x7FD317B4u, 0x7FCB4C5Au, 0x7FC2E18Eu, 0x7FB9D758u, 0x7FB02DC5u, 0x7FA5E4E1u,
    0x7F9AFCB8u, 0x7F8F7558u, 0x7F834ED0u, 0x7F76892Eu, 0x7F692483u, 0x7F5B20DFu,
    0x7F4C7E53u, 0x7F3D3CF3u, 0x7F2D5CD1u, 0x7F1CDE00u, 0x7F0BC096u, 0x7EFA04A8u,
    0x7EE7AA4Bu, 0x7ED4B197u, 0x7EC11AA4u, 0x7EACE58Au, 0x7E981262u, 0x7E82A146u,
    0x7E6C9250u, 0x7E55E59Du, 0x7E3E9B49u, 0x7E26B371u, 0x7E0E2E32u, 0x7DF50BABu,
    0x7DDB4BFBu, 0x7DC0EF44u, 0x7DA5F5A4u, 0x7D8A5F3Fu, 0x7D6E2C37u, 0x7D515CAEu,
    0x7D33F0C9u, 0x7D15E8ADu, 0x7CF7447Eu, 0x7CD80464u, 0x7CB82885u, 0x7C97B108u,
    0x7C769E17u, 0x7C54EFDBu, 0x7C32A67Du, 0x7C0FC229u, 0x7BEC430Au, 0x7BC8294Cu,
    0x7BA3751Du, 0x7B7E26A9u, 0x7B583E20u, 0x7B31BBB2u, 0x7B0A9F8Du, 0x7AE2E9E3u,
    0x7ABA9AE6u, 0x7A91B2C7u, 0x7A6831B9u, 0x7A3E17F2u, 0x7A1365A4u, 0x79E81B06u,
    0x79BC384Du, 0x798FBDB0u, 0x7962AB66u, 0x793501A8u, 0x7906C0AFu, 0x78D7E8B5u,
    0x78A879F4u, 0x787874A6u, 0x7847D909u, 0x7816A758u, 0x77E4DFD1u, 0x77B282B3u,
    0x777F903Bu, 0x774C08ABu, 0x7717EC41u, 0x76E33B3Eu, 0x76ADF5E6u, 0x76781C79u,
    0x7641AF3Cu, 0x760AAE72u, 0x75D31A60u, 0x759AF34Bu, 0x75623979u, 0x7528ED32u,
    0x74EF0EBBu, 0x74B49E5Fu, 0x74799C65u, 0x743E0917u, 0x7401E4C0u, 0x73C52FABu,
    0x7387EA23u, 0x734A1474u, 0x730BAEEDu, 0x72CCB9DAu, 0x728D358Bu, 0x724D224Eu,
    0x720C8074u, 0x71CB504Eu, 0x7189922Bu, 0x71474660u, 0x71046D3Du, 0x70C10717u,
    0x707D1443u, 0x70389513u, 0x6FF389DFu, 0x6FADF2FCu, 0x6F67D0C0u, 0x6F212385u,
    0x6ED9EBA1u, 0x6E92296Du, 0x6E49DD44u, 0x6E01077Fu, 0x6DB7A879u, 0x6D6DC08Eu,
    0x6D23501Au, 0x6CD8577Au, 0x6C8CD70Bu, 0x6C40CF2Bu, 0x6BF4403Au, 0x6BA72A97u,
    0x6B598EA2u, 0x6B0B6CBCu, 0x6ABCC547u, 0x6A6D98A4u, 0x6A1DE736u, 0x69CDB161u,
    0x697CF789u, 0x692BBA13u, 0x68D9F964u, 0x6887B5E1u, 0x6834EFF3u, 0x67E1A7FFu,
    0x678DDE6Eu, 0x673993A8u, 0x66E4C817u, 0x668F7C24u, 0x6639B03Au, 0x65E364C4u,
    0x658C9A2Du, 0x653550E2u,
};

static int32_t sineFolded(uint32_t angle, int n, int m)
{
    uint32_t index = (angle >> (n - 2)) & 0x1FF;
    uint32_t r = angle - (index << (n - 2));
    uint64_t v;
    if (r >= 0x2000u >> (16 - n)) {
        v = s_sine[(index + 1) & 0x1FF];
    } else {
        uint32_t t0 = s_sine[index], t1 = s_sine[(index + 1) & 0x1FF];
        if (t1 >= t0)
            v = t0 + (((uint64_t)(t1 - t0) * r) >> (n - 2));
        else
            v = t0 - (((uint64_t)(t0 - t1) * r) >> (n - 2));
    }
    return (int32_t)((v + ((uint64_t)1 << (30 - m))) >> (31 - m));
}

static uint32_t reduceAngle(int32_t angle, int n)
{
    int64_t full = (int64_t)360 << n;
    int64_t a = angle % full;
    if (a < 0)
        a += full;
    return (uint32_t)a;
}

int32_t ZovFixedSin(int32_t angle, int n, int m)
{
    uint32_t a = reduceAngle(angle, n);
    uint32_t d90 = 90u << n, d180 = 180u << n;
    int neg = 0;
    if (a >= d180) { a -= d180; neg = 1; }
    if (a > d90) a = d180 - a;
    int32_t v = sineFolded(a, n, m);
    return neg ? -v : v;
}

int32_t ZovFixedCos(int32_t angle, int n, int m)
{
    return ZovFixedSin((int32_t)(reduceAngle(angle, n) + (90u << n)), n, m);
}

uint32_t ZovIsqrt64(uint64_t v)
{
    /* The floor of the square root. A radial gradient asks for one per sample, so the processor's
       root is taken and made exact: a double holds only 53 of v's bits, which moves the root by
       at most one either way. */
    uint64_t r = (uint64_t)std::sqrt((double)v);
    if (r > 0xFFFFFFFFu)
        r = 0xFFFFFFFFu;
    while (r * r > v)
        --r;
    while (r < 0xFFFFFFFFu && (r + 1) * (r + 1) <= v)
        ++r;
    return (uint32_t)r;
}

ZovFixed ZovFixedSqrt(ZovFixed a)
{
    if (a <= 0)
        return 0;
    return (ZovFixed)ZovIsqrt64((uint64_t)a << 16);
}

/* Arctangent in degrees: a Newton interpolation polynomial of atan through eleven nodes in
 * 7.25 fixed point, good for 0 <= x <= 1; larger arguments use 90 - atan(1/x). */
static const int32_t AtanNodes[11] = {0x0, 0xD1B, 0x4189, 0x8312, 0x51EB8, 0x333333, 0x999999,
                                      0x1000000, 0x1666666, 0x1CCCCCC, 0x2000000};
static const int32_t AtanCoeffs[11] = {
    0x0, 0x72977063, (int32_t)0xFFFA2214u, (int32_t)0xD9CD8811u, 0x440D74, 0x16BC31BB,
    (int32_t)0xF9C12219u, (int32_t)0xF59CAB63u, 0x0A44F19D, (int32_t)0xFCEB901Au, (int32_t)0xFE34E3A5u};

static int32_t atanCore(int32_t x, int n, int m)
{
    int32_t t = n <= 25 ? (int32_t)((uint32_t)x << (25 - n)) : x >> (n - 25);
    int32_t r = AtanCoeffs[10];
    for (int i = 9; i >= 0; --i)
        r = ZovFixedMulShift(r, t - AtanNodes[i], 25) + AtanCoeffs[i];
    return ZovFixedRoundShift(r, 25 - m);
}

int32_t ZovFixedAtan(int32_t x, int n, int m)
{
    int32_t ax = x == (int32_t)0x80000000 ? 0x7FFFFFFF : (x < 0 ? -x : x);
    int32_t r;
    if (ax > (1 << n))
        r = ZovFixedRoundShift(0x5A00000, 20 - m) - atanCore(ZovFixedDivShift(1 << n, ax, n), n, m);
    else
        r = atanCore(ax, n, m);
    return x < 0 ? -r : r;
}

int32_t ZovFixedAtan2(int32_t y, int32_t x, int n, int m)
{
    if (x == 0) {
        int32_t right = ZovFixedRoundShift(0x5A00000, 20 - m);
        return y < 0 ? -right : right;
    }
    int32_t r = ZovFixedAtan(ZovFixedDivShift(y, x, n), n, m);
    if (x < 0) {
        int32_t half = ZovFixedRoundShift(0xB400000, 20 - m);
        r = y < 0 ? r - half : r + half;
    }
    return r;
}
