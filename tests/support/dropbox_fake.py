#!/usr/bin/python3
"""A stand-in for the Dropbox HTTP API for the tests, on 127.0.0.1 and port 0: one server answers the
authorize page, the token endpoint, the RPC calls and the content calls (the tests point every base at it).
Prints "PORT <n>" once it listens and ends itself after --lifetime seconds. Standard library only.

  --app-key KEY     the only client_id accepted
  --seed FOLDER     the account's files: the folder's tree becomes the Dropbox tree
  --page-size N     entries per list_folder page (2, to force paging)

Like the service, it refuses a body-less call that carries a form or JSON Content-Type, an RPC call whose
body is not JSON, and a "/" path (the root is ""). Control endpoints (POST, JSON bodies):
  /control/expire          every access token issued so far answers 401 expired_access_token
  /control/revoke_refresh  every refresh token is revoked (a refresh answers invalid_grant)
  /control/fail            {"status", "body", "pad", "endpoint"}: the next call (to that endpoint) fails so;
                           "pad" bytes of "a" are added inside the body's JSON text
  /control/download        {"rate": bytes a second, "cut": bytes sent before the connection is closed}
  /control/deny            the next authorize answers error=access_denied
  /control/put             {"path", "text", "base64" or "size"}: adds or replaces a file (a new rev)
  /control/log (GET)       {"requests": [...], "issued": [every token and code handed out]}
"""
import argparse
import base64
import hashlib
import json
import os
import secrets
import signal
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

LOCK = threading.Lock()
STATE = {
    "tree": {},  # path_lower -> entry
    "codes": {},  # code -> {"challenge", "redirect_uri", "client_id"}
    "access": {},  # token -> {"refresh", "expired"}
    "refresh": {},  # token -> {"revoked"}
    "cursors": {},  # cursor -> (list of path_lower, position)
    "fail": [],
    "download": {},
    "deny": False,
    "log": [],
    "issued": [],
    "rev": 0,
}
ACCOUNT_ID = "dbid:AAH4f99T0taONIb-OurWxbNQ6ywGRopQngc"
DISPLAY_NAME = "Franz Ferdinand"


def new_rev():
    STATE["rev"] += 1
    return "%09x" % (0x1A2B3C000 + STATE["rev"])


def add_entry(path, folder, data=b"", size=None):
    parts = [p for p in path.split("/") if p]
    for i in range(1, len(parts)):
        parent = "/" + "/".join(parts[:i])
        if parent.lower() not in STATE["tree"]:
            add_entry(parent, True)
    display = "/" + "/".join(parts)
    entry = {".tag": "folder" if folder else "file", "name": parts[-1], "path_display": display,
             "path_lower": display.lower(), "id": "id:" + secrets.token_hex(6)}
    if not folder:
        entry["rev"] = new_rev()
        entry["size"] = len(data) if size is None else size
        entry["content_hash"] = hashlib.sha256(data).hexdigest()
        entry["_data"] = data
    STATE["tree"][display.lower()] = entry


def seed(folder):
    for root, dirs, files in os.walk(folder):
        rel = os.path.relpath(root, folder)
        base = "" if rel == "." else "/" + rel.replace(os.sep, "/")
        for d in sorted(dirs):
            add_entry(base + "/" + d, True)
        for f in sorted(files):
            with open(os.path.join(root, f), "rb") as fh:
                add_entry(base + "/" + f, False, fh.read())


def public(entry):
    return {k: v for k, v in entry.items() if not k.startswith("_")}


def children(path_lower):
    prefix = path_lower + "/"
    return sorted(p for p in STATE["tree"] if p.startswith(prefix) and "/" not in p[len(prefix):])


def issue(kind):
    token = kind + secrets.token_urlsafe(24)
    STATE["issued"].append(token)
    return token


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    # -- answers
    def send(self, status, body=b"", content_type="application/json", headers=None):
        if isinstance(body, (dict, list)) or body is None:
            body = json.dumps(body).encode()
        elif isinstance(body, str):
            body = body.encode()
        self.send_response(status)
        if body or status != 204:
            self.send_header("Content-Type", content_type)
        for name, value in (headers or {}).items():
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)
        self.close_connection = True

    def error(self, status, summary, tag=None):
        self.send(status, {"error_summary": summary, "error": {".tag": tag or summary.split("/")[0]}})

    def body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length else b""

    def record(self, extra=None):
        item = {"method": self.command, "path": urllib.parse.urlsplit(self.path).path,
                "content_type": self.headers.get("Content-Type"), "auth": self.headers.get("Authorization")}
        if "Dropbox-API-Arg" in self.headers:
            item["arg"] = self.headers.get("Dropbox-API-Arg")
        item.update(extra or {})
        with LOCK:
            STATE["log"].append(item)

    def injected_failure(self, endpoint):
        with LOCK:
            for i, f in enumerate(STATE["fail"]):
                if not f.get("endpoint") or f["endpoint"] == endpoint:
                    del STATE["fail"][i]
                    break
            else:
                return False
        text = f.get("body", "")
        pad = int(f.get("pad", 0))
        if pad:
            text = '{"pad": "' + "a" * pad + '", "rest": ' + (text or "null") + "}"
        self.send(int(f.get("status", 500)), text)
        return True

    # -- GET: authorize and the log
    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        if url.path == "/control/log":
            with LOCK:
                return self.send(200, {"requests": STATE["log"], "issued": STATE["issued"]})
        if url.path != "/oauth2/authorize":
            return self.send(404, "not found", "text/plain")
        query = dict(urllib.parse.parse_qsl(url.query))
        self.record({"query": sorted(query)})
        if query.get("client_id") != ARGS.app_key:
            return self.send(400, "invalid client_id", "text/plain")
        if query.get("response_type") != "code" or query.get("code_challenge_method") != "S256":
            return self.send(400, "invalid request", "text/plain")
        redirect = query.get("redirect_uri", "")
        if not redirect.startswith("http://127.0.0.1:") or not query.get("code_challenge"):
            return self.send(400, "invalid redirect_uri", "text/plain")
        with LOCK:
            deny, STATE["deny"] = STATE["deny"], False
            if deny:
                answer = {"error": "access_denied", "error_description": "The user chose not to give access.",
                          "state": query.get("state", "")}
            else:
                code = issue("code-")
                STATE["codes"][code] = {"challenge": query["code_challenge"], "redirect_uri": redirect}
                answer = {"code": code, "state": query.get("state", "")}
        self.send_response(302)
        self.send_header("Location", redirect + "?" + urllib.parse.urlencode(answer))
        self.send_header("Content-Length", "0")
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True

    # -- POST
    def do_POST(self):
        url = urllib.parse.urlsplit(self.path)
        data = self.body()
        if url.path.startswith("/control/"):
            return self.control(url.path[len("/control/"):], json.loads(data or b"{}") or {})
        if url.path == "/oauth2/token":
            return self.token(data)
        endpoint = url.path[len("/2/"):] if url.path.startswith("/2/") else None
        handlers = {
            "users/get_current_account": (False, self.account),
            "files/list_folder": (True, self.list_folder),
            "files/list_folder/continue": (True, self.list_continue),
            "files/delete_v2": (True, self.delete),
            "files/download": (False, self.download),
            "auth/token/revoke": (False, self.revoke),
        }
        if endpoint not in handlers:
            self.record()
            return self.send(404, "unknown endpoint", "text/plain")
        self.record()
        rpc, handler = handlers[endpoint]
        content_type = (self.headers.get("Content-Type") or "").split(";")[0].strip()
        if rpc:
            if content_type != "application/json":
                return self.send(400, 'Error in call to API function: Bad HTTP "Content-Type" header', "text/plain")
            try:
                args = json.loads(data)
            except ValueError:
                return self.send(400, "Error in call to API function: request body: could not decode input as JSON",
                                 "text/plain")
            if not isinstance(args, dict):
                return self.send(400, "Error in call to API function: request body: expected an object", "text/plain")
        else:
            if content_type in ("application/x-www-form-urlencoded", "application/json") or data:
                return self.send(400, 'Error in call to API function: Bad HTTP "Content-Type" header: "%s"'
                                 % content_type, "text/plain")
            args = None
        token = self.authorised()
        if token is None:
            return
        if self.injected_failure(endpoint):
            return
        handler(args, token)

    def authorised(self):
        auth = self.headers.get("Authorization", "")
        token = auth[len("Bearer "):] if auth.startswith("Bearer ") else ""
        with LOCK:
            info = STATE["access"].get(token)
        if info is None:
            self.error(401, "invalid_access_token/", "invalid_access_token")
            return None
        if info["expired"]:
            self.error(401, "expired_access_token/", "expired_access_token")
            return None
        return token

    def token(self, data):
        form = dict(urllib.parse.parse_qsl(data.decode("ascii", "replace")))
        grant = form.get("grant_type")
        self.record({"grant_type": grant})
        if self.headers.get("Content-Type", "").split(";")[0] != "application/x-www-form-urlencoded":
            return self.send(400, {"error": "invalid_request"})
        if form.get("client_id") != ARGS.app_key:
            return self.send(400, {"error": "invalid_client"})
        if self.injected_failure("oauth2/token"):
            return
        with LOCK:
            if grant == "authorization_code":
                grant_info = STATE["codes"].pop(form.get("code", ""), None)
                if grant_info is None:
                    return self.send(400, {"error": "invalid_grant", "error_description": "code doesn't exist"})
                verifier = form.get("code_verifier", "")
                challenge = base64.urlsafe_b64encode(hashlib.sha256(verifier.encode()).digest()).rstrip(b"=")
                if challenge.decode() != grant_info["challenge"]:
                    return self.send(400, {"error": "invalid_grant", "error_description": "invalid code verifier"})
                if form.get("redirect_uri") != grant_info["redirect_uri"]:
                    return self.send(400, {"error": "invalid_grant", "error_description": "redirect_uri mismatch"})
                refresh = issue("rt-")
                STATE["refresh"][refresh] = {"revoked": False}
                access = issue("at-")
                STATE["access"][access] = {"refresh": refresh, "expired": False}
                return self.send(200, {"access_token": access, "token_type": "bearer", "expires_in": 14400,
                                       "refresh_token": refresh, "scope": "files.content.read",
                                       "uid": "12345", "account_id": ACCOUNT_ID})
            if grant == "refresh_token":
                refresh = form.get("refresh_token", "")
                info = STATE["refresh"].get(refresh)
                if info is None or info["revoked"]:
                    return self.send(400, {"error": "invalid_grant", "error_description": "refresh token is invalid"})
                access = issue("at-")
                STATE["access"][access] = {"refresh": refresh, "expired": False}
                return self.send(200, {"access_token": access, "token_type": "bearer", "expires_in": 14400})
        return self.send(400, {"error": "unsupported_grant_type"})

    def control(self, name, args):
        with LOCK:
            if name == "expire":
                for info in STATE["access"].values():
                    info["expired"] = True
            elif name == "revoke_refresh":
                for info in STATE["refresh"].values():
                    info["revoked"] = True
            elif name == "fail":
                STATE["fail"].append(args)
            elif name == "download":
                STATE["download"] = args
            elif name == "deny":
                STATE["deny"] = True
            elif name == "put":
                if "base64" in args:
                    data = base64.b64decode(args["base64"])
                else:
                    data = args.get("text", "").encode()
                add_entry(args["path"], False, data, args.get("size"))
            else:
                return self.send(404, "unknown control", "text/plain")
        self.send(200, {})

    # -- the API
    def account(self, args, token):
        self.send(200, {"account_id": ACCOUNT_ID, "name": {"given_name": "Franz", "surname": "Ferdinand",
                                                           "familiar_name": "Franz", "display_name": DISPLAY_NAME,
                                                           "abbreviated_name": "FF"},
                        "email": "franz@example.com", "email_verified": True, "disabled": False,
                        "country": "DE", "locale": "en", "account_type": {".tag": "basic"}})

    def page(self, cursor):
        paths, position = STATE["cursors"].pop(cursor)
        chunk = paths[position:position + ARGS.page_size]
        more = position + len(chunk) < len(paths)
        answer = {"entries": [public(STATE["tree"][p]) for p in chunk if p in STATE["tree"]],
                  "has_more": more, "cursor": secrets.token_hex(8)}
        STATE["cursors"][answer["cursor"]] = (paths, position + len(chunk))
        return answer

    def list_folder(self, args, token):
        path = args.get("path")
        if not isinstance(path, str) or path == "/" or (path and not path.startswith("/")):
            return self.send(400, 'Error in call to API function "files/list_folder": request body: path: '
                             "'/' did not match pattern", "text/plain")
        with LOCK:
            lower = path.lower()
            if lower and (lower not in STATE["tree"] or STATE["tree"][lower][".tag"] != "folder"):
                return self.error(409, "path/not_found/..", "path")
            cursor = secrets.token_hex(8)
            STATE["cursors"][cursor] = (children(lower), 0)
            answer = self.page(cursor)
        self.send(200, answer)

    def list_continue(self, args, token):
        with LOCK:
            if args.get("cursor") not in STATE["cursors"]:
                return self.error(409, "reset/..", "reset")
            answer = self.page(args["cursor"])
        self.send(200, answer)

    def delete(self, args, token):
        with LOCK:
            lower = str(args.get("path", "")).lower()
            entry = STATE["tree"].get(lower)
            if entry is None:
                return self.error(409, "path_lookup/not_found/..", "path_lookup")
            for p in [p for p in STATE["tree"] if p == lower or p.startswith(lower + "/")]:
                del STATE["tree"][p]
        self.send(200, {"metadata": public(entry)})

    def download(self, args, token):
        try:
            arg = json.loads(self.headers.get("Dropbox-API-Arg", ""))
        except ValueError:
            return self.send(400, "Error in call to API function: bad Dropbox-API-Arg", "text/plain")
        with LOCK:
            entry = STATE["tree"].get(str(arg.get("path", "")).lower())
            mode = dict(STATE["download"])
        if entry is None or entry[".tag"] != "file":
            return self.error(409, "path/not_found/..", "path")
        data = entry["_data"]
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Dropbox-API-Result", json.dumps(public(entry), ensure_ascii=True))
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True
        cut = mode.get("cut")
        if cut is not None:
            data = data[:int(cut)]
        rate = int(mode.get("rate", 0))
        step = max(1, rate // 20) if rate else len(data) or 1
        try:
            for at in range(0, len(data), step):
                self.wfile.write(data[at:at + step])
                self.wfile.flush()
                if rate:
                    time.sleep(step / rate)
        except (BrokenPipeError, ConnectionResetError):
            pass

    def revoke(self, args, token):
        with LOCK:
            info = STATE["access"].pop(token, None)
            if info:
                STATE["refresh"].pop(info["refresh"], None)
                for other in [t for t, i in STATE["access"].items() if i["refresh"] == info["refresh"]]:
                    del STATE["access"][other]
        self.send(200, None)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--app-key", required=True)
    parser.add_argument("--seed")
    parser.add_argument("--page-size", type=int, default=2)
    parser.add_argument("--lifetime", type=int, default=120)
    ARGS = parser.parse_args()
    if ARGS.seed:
        seed(ARGS.seed)
    signal.signal(signal.SIGALRM, lambda *_: os._exit(3))
    signal.alarm(ARGS.lifetime)
    signal.signal(signal.SIGTERM, lambda *_: os._exit(0))
    class Server(ThreadingHTTPServer):
        def handle_error(self, request, client_address):
            if not isinstance(sys.exc_info()[1], (BrokenPipeError, ConnectionResetError)):
                super().handle_error(request, client_address)  # a client that hangs up early is no fault

    server = Server(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
