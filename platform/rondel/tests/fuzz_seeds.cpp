// Seeds of the frame reader's fuzz target for the shared replay driver: single frames, a request's
// whole life in one stream, and broken lengths.
#include "fuzzreplay.h"
#include "rondelwire.h"

FuzzReplay FuzzReplay_config()
{
    std::vector<std::string> seeds = {
        RondelWriter(RONDEL_SET_PROXY).str("10.0.0.1").u16(9201).u8(0).frame(),
        RondelWriter(RONDEL_SET_LINK_NAMES).str(std::string("wap\0gprs\0\0", 10)).u32(30).frame(),
        RondelWriter(RONDEL_SET_SESSION_HEADERS).str("Accept: */*\r\n").frame(),
        RondelWriter(RONDEL_SET_INT_PARAM).u32(1).i32(2).frame(),
        RondelWriter(RONDEL_CREATE_REQUEST).u32(1).str("http://a/").u8(0x40).str("X: y").str("").u32(0).frame() +
            RondelWriter(RONDEL_POST_BODY).u32(1).str("body").frame() + RondelWriter(RONDEL_SUSPEND).u32(1).frame() +
            RondelWriter(RONDEL_RESUME).u32(1).frame() + RondelWriter(RONDEL_CANCEL).u32(1).frame(),
        RondelWriter(RONDEL_CREATE_REQUEST).u32(2).str("u").u8(0x41).str("").str("").u32(5).frame(),
        RondelWriter(RONDEL_GET_WTLS_CERTS).frame(),
        RondelWriter(RONDEL_SET_PUSH_WHITELIST).u32(0).str("+44* 123").frame(),
        RondelWriter(RONDEL_PUSH_APP_REGISTER).u32(1).str("x-wap-application:wml.ua").frame() +
            RondelWriter(RONDEL_PUSH_APP_REGISTER).u32(2).str("").frame() +
            RondelWriter(RONDEL_PUSH_APP_RELEASE).u32(1).frame(),
        RondelWriter(RONDEL_PUSH_DELIVER).str(std::string("\x01\x06\x01\xae", 4)).str("127.0.0.1:9200").frame(),
        std::string("\xff\xff\xff\xff\x01", 5),
        std::string(),
    };
    FuzzReplay r;
    r.seeds = seeds;
    // Frames back to back too, so a mutation can cut one frame into the next.
    for (size_t i = 0; i < seeds.size(); ++i)
        r.seeds.push_back(seeds[i] + seeds[(i + 3) % seeds.size()]);
    r.mutationsPerSeed = 20;
    r.maxEdits = 6;
    r.rngSeed = 20261214;
    return r;
}
