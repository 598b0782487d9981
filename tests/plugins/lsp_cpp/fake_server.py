#!/usr/bin/env python3
"""A scripted stand-in for clangd.

Logs every message it receives (one compact JSON per line) to --log and answers in the way
--mode asks. For each opened or changed document it publishes one diagnostic per line holding
"ERR" (error), "WARN" (warning) or "INFO" (information), placed at that word in UTF-16 units.
"""
import argparse
import json
import os
import signal
import sys
import time
import urllib.parse

parser = argparse.ArgumentParser()
parser.add_argument("--log", required=True)
parser.add_argument("--mode", default="normal")
args, passed = parser.parse_known_args()
mode = args.mode

log = open(args.log, "a", encoding="utf-8")
out = sys.stdout.buffer
inp = sys.stdin.buffer
log.write(json.dumps({"pid": os.getpid(), "argv": passed}) + "\n")
log.flush()


def write(data):
    out.write(data)
    out.flush()


def frame(message):
    body = json.dumps(message, ensure_ascii=False).encode("utf-8")
    return b"Content-Length: " + str(len(body)).encode() + b"\r\n\r\n" + body


def send(message):
    data = frame(message)
    if mode == "split":
        # Every frame in pieces of 3 bytes, each its own write.
        for i in range(0, len(data), 3):
            write(data[i:i + 3])
            time.sleep(0.001)
    elif mode == "no-length":
        write(b"X-Junk: 1\r\n\r\n" + data)
    else:
        write(data)


def utf16(text):
    return len(text.encode("utf-16-le")) // 2


def diagnostics(text):
    found = []
    for number, line in enumerate(text.split("\n")):
        for word, severity in (("ERR", 1), ("WARN", 2), ("INFO", 3)):
            at = line.find(word)
            if at >= 0:
                start = utf16(line[:at])
                found.append({"range": {"start": {"line": number, "character": start},
                                        "end": {"line": number, "character": start + len(word)}},
                              "severity": severity, "message": word})
    return found


def publish(uri, text):
    if mode == "decoded-uri":
        uri = urllib.parse.unquote(uri)
    message = {"jsonrpc": "2.0", "method": "textDocument/publishDiagnostics",
               "params": {"uri": uri, "diagnostics": diagnostics(text)}}
    if mode == "merged":
        # An empty report and the real one in a single write.
        empty = {"jsonrpc": "2.0", "method": "textDocument/publishDiagnostics",
                 "params": {"uri": uri, "diagnostics": []}}
        write(frame(empty) + frame(message))
    elif mode == "flood":
        for _ in range(200):
            send(message)
    else:
        send(message)


def read_message():
    header = b""
    while not header.endswith(b"\r\n\r\n"):
        byte = inp.read(1)
        if not byte:
            return None
        header += byte
    length = 0
    for line in header.split(b"\r\n"):
        if line.startswith(b"Content-Length:"):
            length = int(line.split(b":")[1])
    return json.loads(inp.read(length).decode("utf-8"))


while True:
    message = read_message()
    if message is None:
        break
    log.write(json.dumps(message, ensure_ascii=False) + "\n")
    log.flush()
    method = message.get("method")
    params = message.get("params", {})
    if method == "initialize":
        if mode != "no-init":
            send({"jsonrpc": "2.0", "id": message["id"], "result": {"capabilities": {}}})
    elif method == "textDocument/didOpen" or method == "textDocument/didChange":
        if mode == "crash":
            os.kill(os.getpid(), signal.SIGKILL)
        if mode == "huge-header":
            write(b"x" * (70 * 1024))
            continue
        if mode == "huge-body":
            write(b"Content-Length: 300000000\r\n\r\n")
            continue
        document = params["textDocument"]
        text = (document["text"] if method == "textDocument/didOpen"
                else params["contentChanges"][0]["text"])
        publish(document["uri"], text)
    elif method == "shutdown":
        send({"jsonrpc": "2.0", "id": message["id"], "result": None})
    elif method == "exit":
        if mode == "linger":
            signal.signal(signal.SIGTERM, signal.SIG_IGN)
            while True:
                time.sleep(1)
        break
