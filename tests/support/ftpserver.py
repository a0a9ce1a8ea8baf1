#!/usr/bin/python3
"""Small FTP server for the transfer tests: one user, one root folder, loopback only.

  ftpserver.py --port N --root DIR --user U --password P [--cert PEM --key PEM]

With --anonymous the user "anonymous" logs in with any password. With --cert it offers explicit TLS (AUTH TLS) without requiring it. With
--truncate-once NAME the first upload of a file called NAME keeps only its first
1000 bytes, yet the transfer is confirmed, as a faulty server would. With
--log FILE every command received is appended to FILE as "<connection> tls|plain
<COMMAND>" (arguments only for STOR, RNFR, RNTO and DELE; never the password).
With --hold NAME --release FILE an upload whose name ends with NAME waits, after
logging "HOLD <name>", until FILE exists. Prints "ready" on standard output once
it listens.
"""
import argparse
import os
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


TRUNCATE_ONCE = set()
COMMAND_LOG = None
HOLD = None
RELEASE = None
LOGGED_ARGUMENTS = ("STOR", "RNFR", "RNTO", "DELE")


def log_line(text):
    if COMMAND_LOG:
        with open(COMMAND_LOG, "a", encoding="utf-8") as log:
            log.write(text + "\n")


class CommandLog:
    """Mixed into the handler: logs each command with whether the control channel is encrypted."""

    def pre_process_command(self, line, cmd, arg):
        secure = "tls" if getattr(self, "_ssl_established", False) else "plain"
        shown = cmd + (" " + arg if cmd in LOGGED_ARGUMENTS and arg else "")
        log_line("%s %s %s" % (id(self), secure, shown))
        return super().pre_process_command(line, cmd, arg)

    def ftp_STOR(self, file, mode="w"):
        if HOLD and file.endswith(HOLD) and not os.path.exists(RELEASE):
            if not getattr(self, "_qv_holding", False):
                self._qv_holding = True
                log_line("HOLD " + os.path.basename(file))
            self.ioloop.call_later(0.05, self.ftp_STOR, file, mode)
            return None
        self._qv_holding = False
        return super().ftp_STOR(file, mode)


class TruncatingFile:
    def __init__(self, file):
        self._file = file
        self._left = 1000

    def write(self, data):
        kept = data[:self._left]
        self._left -= len(kept)
        self._file.write(kept)
        return len(data)

    def __getattr__(self, name):
        return getattr(self._file, name)


class UnbufferedFS(AbstractedFS):
    # Over TLS the data channel may close (and "226" go out) before a buffered file
    # object is flushed; unbuffered writes make a completed upload readable at once.
    def open(self, filename, mode):
        if "b" in mode and ("w" in mode or "a" in mode):
            file = open(filename, mode, buffering=0)
            base = os.path.basename(filename)
            if base in TRUNCATE_ONCE:
                TRUNCATE_ONCE.discard(base)
                return TruncatingFile(file)
            return file
        return super().open(filename, mode)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--root", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--truncate-once", action="append", default=[])
    parser.add_argument("--anonymous", action="store_true", help="also let 'anonymous' in, with write rights")
    parser.add_argument("--log")
    parser.add_argument("--hold")
    parser.add_argument("--release")
    args = parser.parse_args()
    TRUNCATE_ONCE.update(args.truncate_once)
    global COMMAND_LOG, HOLD, RELEASE
    COMMAND_LOG, HOLD, RELEASE = args.log, args.hold, args.release

    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.root, perm="elradfmwMT")
    if args.anonymous:
        authorizer.add_anonymous(args.root, perm="elradfmwMT")

    class LoggedFTPHandler(CommandLog, FTPHandler):
        pass

    handler = LoggedFTPHandler
    if args.cert:
        from pyftpdlib.handlers import TLS_DTPHandler, TLS_FTPHandler

        class EagerTlsDataHandler(TLS_DTPHandler):
            # Clients may start the data channel's TLS handshake before they send the
            # transfer command; the stock handler takes those early bytes for a
            # hang-up and drops the channel.
            def readable(self):
                if self._ssl_requested and self._ssl_accepting:
                    return True
                return super().readable()

            # OpenSSL hands out one TLS record per read; what it already holds
            # raises no new socket event, so drain it before waiting again.
            def handle_read_event(self):
                super().handle_read_event()
                while (self._ssl_established and not self._ssl_closing and self.connected
                       and self.receive and self.socket.pending() > 0):
                    super().handle_read_event()

        class LoggedTlsHandler(CommandLog, TLS_FTPHandler):
            pass

        handler = LoggedTlsHandler
        handler.dtp_handler = EagerTlsDataHandler
        handler.certfile = args.cert
        handler.keyfile = args.key
    handler.authorizer = authorizer
    handler.abstracted_fs = UnbufferedFS
    handler.passive_ports = None
    handler.masquerade_address = None
    handler.timeout = 30
    handler.auth_failed_timeout = 0.1  # no need to slow down a test's wrong password
    handler.banner = "qv test server ready"
    handler.encoding = "utf-8"

    import logging
    logging.basicConfig(level=logging.ERROR)

    server = FTPServer(("127.0.0.1", args.port), handler)
    server.max_cons = 64
    print("ready", flush=True)
    try:
        server.serve_forever(handle_exit=True)
    finally:
        server.close_all()
    return 0


if __name__ == "__main__":
    sys.exit(main())
