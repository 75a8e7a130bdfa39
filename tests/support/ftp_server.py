#!/usr/bin/python3
"""An FTP server for the tests: pyftpdlib on 127.0.0.1, port 0. Prints "PORT <n>" once it listens, and ends
itself after --lifetime seconds. Its configuration is a JSON file:

  users         [{"name", "password", "home" (folder), "perm" (pyftpdlib rights), "start" (a folder below the
                home that the session starts in, so the login folder is not "/")}]
  no_mlsd       the server answers MLSD with 500
  tls           {"cert", "key"}: AUTH TLS, with TLS required on the control and the data connections
  idle_timeout  seconds of silence after which the server drops a control connection
  throttle      bytes per second sent on a data connection
  hang_up       {command: "before" or "after"}: at the command's first arrival the server hangs up,
                answering 421 and leaving it undone ("before"), or carrying it out without a reply ("after")
  log           a file that gets "LOGIN user", "FAILED user", each command ("PASS" without its argument),
                "TIMED OUT" once the idle timeout has dropped a connection (its "421" reply is queued), and
                "SENT path" or "CUT path" when a download has ended whole or cut short
"""
import argparse
import json
import logging
import signal
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler, TLS_DTPHandler, TLS_FTPHandler, proto_cmds
from pyftpdlib.servers import FTPServer


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--config", required=True)
    parser.add_argument("--lifetime", type=int, default=120)
    args = parser.parse_args()
    with open(args.config, encoding="utf-8") as f:
        config = json.load(f)

    signal.signal(signal.SIGALRM, lambda *_: sys.exit(3))
    signal.alarm(args.lifetime)
    logging.basicConfig(level=logging.CRITICAL)

    authorizer = DummyAuthorizer()
    starts = {}
    for user in config["users"]:
        authorizer.add_user(user["name"], user["password"], user["home"], perm=user.get("perm", "elradfmwMT"))
        if user.get("start"):
            starts[user["name"]] = user["start"]

    base = TLS_FTPHandler if config.get("tls") else FTPHandler
    log_path = config.get("log")
    hang_ups = dict(config.get("hang_up") or {})

    def write_log(line):
        if log_path:
            with open(log_path, "a", encoding="utf-8", errors="replace") as f:
                f.write(line + "\n")

    class Handler(base):
        def on_login(self, username):
            write_log("LOGIN " + username)
            start = starts.get(username)
            if start:
                self.fs.chdir(self.fs.ftp2fs(start))

        def on_login_failed(self, username, password):
            write_log("FAILED " + username)

        def pre_process_command(self, line, cmd, arg):
            write_log(cmd if cmd == "PASS" or not arg else cmd + " " + arg)
            hang_up = hang_ups.pop(cmd, None)
            if hang_up == "before":
                self.respond("421 Closing control connection.")
                self.close_when_done()
                return None
            self._silent = hang_up == "after"
            return super().pre_process_command(line, cmd, arg)

        def respond(self, resp, *args, **kwargs):
            if getattr(self, "_silent", False):
                self._last_response = resp
                self.close()
                return
            super().respond(resp, *args, **kwargs)

        def handle_timeout(self):
            super().handle_timeout()
            write_log("TIMED OUT")

        def on_file_sent(self, file):
            write_log("SENT " + self.fs.fs2ftp(file))

        def on_incomplete_file_sent(self, file):
            write_log("CUT " + self.fs.fs2ftp(file))

    Handler.authorizer = authorizer
    Handler.banner = "test server ready."
    Handler.auth_failed_timeout = 0.1
    if config.get("no_mlsd"):
        Handler.proto_cmds = {k: v for k, v in proto_cmds.items() if k != "MLSD"}
    if config.get("idle_timeout"):
        Handler.timeout = config["idle_timeout"]
    if config.get("throttle"):
        class Throttled(ThrottledDTPHandler):
            write_limit = config["throttle"]
        Handler.dtp_handler = Throttled
    if config.get("tls"):
        Handler.certfile = config["tls"]["cert"]
        Handler.keyfile = config["tls"]["key"]
        Handler.tls_control_required = True
        Handler.tls_data_required = True

        # A client may start the data connection's handshake before it sends the transfer command; pyftpdlib
        # takes input on an idle data channel for a hang-up and closes it, so the handshake is let through.
        class Data(TLS_DTPHandler):
            def readable(self):
                return self._ssl_accepting or super().readable()
        Handler.dtp_handler = Data

    server = FTPServer(("127.0.0.1", 0), Handler)
    print("PORT %d" % server.address[1], flush=True)
    # The loop wakes at least every 0.1 s, so that timed work (the idle timeout) is never left waiting for
    # the next network event.
    server.serve_forever(timeout=0.1, handle_exit=True)


if __name__ == "__main__":
    main()
