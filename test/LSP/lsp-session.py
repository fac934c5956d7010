#!/usr/bin/env python3
"""Drives pipeline-lsp-server over stdio through one editing session.

The session opens a document whose pipeline fails verification and expects the
verifier's message among the published diagnostics, then replaces the text
with a fixed pipeline and expects an empty diagnostics list, and finally shuts
the server down. Every wait is bounded; the script fails on a timeout.

Usage: lsp-session.py PATH-TO-pipeline-lsp-server
"""

import json
import queue
import subprocess
import sys
import threading

TIMEOUT_SECONDS = 30
URI = "file:///tmp/pipeline-lsp-session.mlir"

# `stallability` needs a stall signal; FIXED adds one.
BROKEN = """\
func.func @f(%a: i32, %clk: !seq.clock, %go: i1, %stall: i1) -> i32 {
  %out, %done = pipeline.scheduled(%x = %a : i32) clock(%clk) go(%go)
      entryEn(%s0_enable) {stallability = [true]} -> (out : i32) {
    pipeline.stage ^bb1 regs(%x : i32)
  ^bb1(%r: i32, %s1_enable: i1):
    pipeline.return %r : i32
  }
  return %out : i32
}
"""
FIXED = BROKEN.replace("clock(%clk)", "stall(%stall) clock(%clk)")
EXPECTED_MESSAGE = (
    "'pipeline.scheduled' op cannot specify stallability without a stall signal.")


class Server:
    """A language server process with framed JSON-RPC over its stdio."""

    def __init__(self, command):
        self.process = subprocess.Popen(
            command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            stderr=subprocess.DEVNULL)
        self.messages = queue.Queue()
        self.next_id = 1
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        stream = self.process.stdout
        while True:
            length = None
            while True:
                line = stream.readline()
                if not line:
                    self.messages.put(None)
                    return
                line = line.strip()
                if not line:
                    break
                name, _, value = line.partition(b":")
                if name.lower() == b"content-length":
                    length = int(value)
            if length is None:
                continue
            self.messages.put(json.loads(stream.read(length)))

    def send(self, message):
        body = json.dumps(dict(message, jsonrpc="2.0")).encode()
        self.process.stdin.write(b"Content-Length: %d\r\n\r\n" % len(body))
        self.process.stdin.write(body)
        self.process.stdin.flush()

    def notify(self, method, params):
        self.send({"method": method, "params": params})

    def request(self, method, params):
        request_id = self.next_id
        self.next_id += 1
        self.send({"id": request_id, "method": method, "params": params})
        return self.wait_for(lambda m: m.get("id") == request_id
                             and "method" not in m, method + " response")

    def wait_for(self, matches, what):
        """Returns the first incoming message that `matches`."""
        while True:
            try:
                message = self.messages.get(timeout=TIMEOUT_SECONDS)
            except queue.Empty:
                fail("timed out waiting for " + what)
            if message is None:
                fail("server closed its output while waiting for " + what)
            if matches(message):
                return message

    def diagnostics(self, version):
        message = self.wait_for(
            lambda m: m.get("method") == "textDocument/publishDiagnostics"
            and m["params"].get("uri") == URI
            and m["params"].get("version") == version,
            "diagnostics of version %d" % version)
        return message["params"]["diagnostics"]


def fail(reason):
    print("FAILED: " + reason, file=sys.stderr)
    sys.exit(1)


def main():
    server = Server([sys.argv[1]])
    try:
        response = server.request("initialize", {
            "processId": None, "rootUri": None, "capabilities": {}})
        if "capabilities" not in response.get("result", {}):
            fail("initialize returned no capabilities: %r" % response)
        server.notify("initialized", {})

        server.notify("textDocument/didOpen", {"textDocument": {
            "uri": URI, "languageId": "mlir", "version": 1, "text": BROKEN}})
        messages = [d["message"] for d in server.diagnostics(1)]
        if messages != [EXPECTED_MESSAGE]:
            fail("expected the verifier error, got %r" % messages)

        server.notify("textDocument/didChange", {
            "textDocument": {"uri": URI, "version": 2},
            "contentChanges": [{"text": FIXED}]})
        diagnostics = server.diagnostics(2)
        if diagnostics:
            fail("expected no diagnostics after the fix, got %r" % diagnostics)

        server.request("shutdown", None)
        server.notify("exit", None)
        try:
            code = server.process.wait(timeout=TIMEOUT_SECONDS)
        except subprocess.TimeoutExpired:
            fail("server did not exit after shutdown and exit")
        if code != 0:
            fail("server exited with status %d" % code)
    finally:
        if server.process.poll() is None:
            server.process.kill()
            server.process.wait()


if __name__ == "__main__":
    main()
