#!/usr/bin/env python3
"""Posts one push to Kannel's push proxy gateway as a PAP push message and prints the PPG's answer.

Usage: pap_push.py [--sms] [--content TYPE FILE] PPG_PORT CLIENT HREF PUSH_ID

CLIENT is an IPv4 address, or with --sms a phone number reached over the SMS bearer. The pushed
content is a Service Indication for HREF written as text, or with --content the bytes of FILE sent
as they are under the content type TYPE (HREF is then unused)."""
import argparse
import urllib.request

parser = argparse.ArgumentParser()
parser.add_argument("--sms", action="store_true")
parser.add_argument("--content", nargs=2, metavar=("TYPE", "FILE"))
parser.add_argument("port")
parser.add_argument("client")
parser.add_argument("href")
parser.add_argument("push_id")
args = parser.parse_args()

if args.sms:
    address, bearer = "WAPPUSH=%s/TYPE=PLMN@ppg.test" % args.client, "SMS"
else:
    address, bearer = "WAPPUSH=%s/TYPE=IPv4@ppg.test" % args.client, "CSD"
boundary = b"pap-boundary-7d3f"
pap = ('<?xml version="1.0"?>\n'
       '<!DOCTYPE pap PUBLIC "-//WAPFORUM//DTD PAP 2.0//EN" "http://www.wapforum.org/DTD/pap_2.0.dtd">\n'
       '<pap><push-message push-id="%s"><address address-value="%s"/>'
       '<quality-of-service delivery-method="unconfirmed" network="GSM" bearer="%s"/>'
       '</push-message></pap>' % (args.push_id, address, bearer)).encode()
if args.content:
    ctype = args.content[0].encode()
    with open(args.content[1], "rb") as f:
        content = f.read()
else:
    ctype = b"text/vnd.wap.si"
    content = ('<?xml version="1.0"?>\n'
               '<!DOCTYPE si PUBLIC "-//WAPFORUM//DTD SI 1.0//EN" "http://www.wapforum.org/DTD/si.dtd">\n'
               '<si><indication href="%s" si-id="%s">Pushed</indication></si>' % (args.href, args.push_id)).encode()
body = (b"--" + boundary + b"\r\nContent-Type: application/xml\r\n\r\n" + pap + b"\r\n--" + boundary +
        b"\r\nContent-Type: " + ctype + b"\r\n\r\n" + content + b"\r\n--" + boundary + b"--\r\n")
req = urllib.request.Request(
    "http://127.0.0.1:%s/wappush" % args.port, data=body,
    headers={"Content-Type": 'multipart/related; boundary=%s; type="application/xml"' % boundary.decode()})
print(urllib.request.urlopen(req, timeout=30).read().decode())
