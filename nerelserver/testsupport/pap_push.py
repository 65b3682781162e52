#!/usr/bin/env python3
"""Posts one Service Indication to Kannel's push proxy gateway as a PAP push message for an IPv4
client, and prints the PPG's answer. Usage: pap_push.py PPG_PORT CLIENT_IP HREF PUSH_ID"""
import sys
import urllib.request

port, client, href, push_id = sys.argv[1:5]
boundary = "pap-boundary-7d3f"
pap = ('<?xml version="1.0"?>\n'
       '<!DOCTYPE pap PUBLIC "-//WAPFORUM//DTD PAP 2.0//EN" "http://www.wapforum.org/DTD/pap_2.0.dtd">\n'
       '<pap><push-message push-id="%s"><address address-value="WAPPUSH=%s/TYPE=IPv4@ppg.test"/>'
       '<quality-of-service delivery-method="unconfirmed" network="GSM" bearer="CSD"/>'
       '</push-message></pap>' % (push_id, client))
si = ('<?xml version="1.0"?>\n'
      '<!DOCTYPE si PUBLIC "-//WAPFORUM//DTD SI 1.0//EN" "http://www.wapforum.org/DTD/si.dtd">\n'
      '<si><indication href="%s" si-id="%s">Pushed</indication></si>' % (href, push_id))
body = ("--%s\r\nContent-Type: application/xml\r\n\r\n%s\r\n"
        "--%s\r\nContent-Type: text/vnd.wap.si\r\n\r\n%s\r\n--%s--\r\n" % (boundary, pap, boundary, si, boundary))
req = urllib.request.Request(
    "http://127.0.0.1:%s/wappush" % port, data=body.encode(),
    headers={"Content-Type": 'multipart/related; boundary=%s; type="application/xml"' % boundary})
print(urllib.request.urlopen(req, timeout=30).read().decode())
