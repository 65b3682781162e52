// Seeds: settings files as the programs write them, with comments, lists and odd spacing.
#include "fuzzreplay.h"

FuzzReplay FuzzReplay_config()
{
    FuzzReplay config;
    config.seeds = {
        "[Download]\nGateway = 10.0.0.172\nGatewayPort=9201\n\n# comment\n[List]\nItems = a,b,,c\n",
        "\xef\xbb\xbf[G]\r\nk=v\r\nempty=\r\n[G]\nk = again\n[\xe4\xb8\xad]\nname = \xe4\xb8\xad\xe6\x96\x87\n",
        "[a]\n=novalue\nkey\n[unclosed\nx = 1\n[b]c\n  spaced key  =  spaced value  \nbool = true\nnum = -2147483649\n",
    };
    config.tokens = "[]=\n\r#;, \\";
    return config;
}
