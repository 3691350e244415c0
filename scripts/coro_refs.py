#!/usr/bin/env python3
"""Lists coroutines that take a parameter by reference.

A coroutine runs on after it first suspends, when what a reference named may
be gone: its parameters are taken by value. Prints file:line and the
parameter for each coroutine (a function or lambda returning QCoro::Task whose
body suspends or returns with co_await/co_return) that takes one by reference
(a forwarding "&&" parameter is left alone). Exit status 1 when any is found.

Usage: coro_refs.py FILE...
"""

import re
import sys

TASK_FUNCTION = re.compile(r"QCoro::Task(?:<[^;{}()]*>)?\s+(?:[A-Za-z_]\w*::)*~?[A-Za-z_]\w*\s*\(")
TASK_LAMBDA = re.compile(r"\]\s*\(")
SUSPENDS = re.compile(r"\bco_(?:await|return|yield)\b")


def matching(text, start, open_char, close_char):
    """Index just past the bracket closing the one at start, or -1."""
    depth = 0
    for i in range(start, len(text)):
        c = text[i]
        if c == open_char:
            depth += 1
        elif c == close_char:
            depth -= 1
            if depth == 0:
                return i + 1
    return -1


def by_reference(params):
    found = []
    depth = 0
    current = ""
    for c in params + ",":
        if c in "<([{":
            depth += 1
        elif c in ">)]}":
            depth -= 1
        if c == "," and depth == 0:
            p = current.strip()
            # Only an "&" outside brackets makes the parameter itself a reference.
            outer = re.sub(r"<[^<>]*>|\([^()]*\)", "", p.split("=")[0])
            while re.search(r"<[^<>]*>|\([^()]*\)", outer):
                outer = re.sub(r"<[^<>]*>|\([^()]*\)", "", outer)
            if re.search(r"(?<!&)&(?!&)", outer):
                found.append(p)
            current = ""
        else:
            current += c
    return found


def body_after(text, end):
    """The body following a parameter list ending at end, or None for a declaration."""
    rest = text[end:end + 400]
    head = re.match(r"[^;{]*", rest).group(0)
    if end + len(head) >= len(text) or text[end + len(head)] != "{":
        return None
    if "=" in head and "->" not in head:
        return None
    close = matching(text, end + len(head), "{", "}")
    return text[end + len(head):close] if close > 0 else None


def scan(path):
    text = open(path, encoding="utf-8", errors="replace").read()
    findings = []
    for pattern, lambda_form in ((TASK_FUNCTION, False), (TASK_LAMBDA, True)):
        for m in pattern.finditer(text):
            open_at = m.end() - 1
            close = matching(text, open_at, "(", ")")
            if close < 0:
                continue
            if lambda_form and not re.match(r"\s*(?:mutable\s*)?->\s*QCoro::Task", text[close:close + 80]):
                continue
            body = body_after(text, close)
            if body is None or not SUSPENDS.search(body):
                continue
            for p in by_reference(text[open_at + 1:close - 1]):
                line = text.count("\n", 0, m.start()) + 1
                findings.append(f"{path}:{line}: coroutine takes '{p}' by reference")
    return findings


def main(paths):
    findings = [f for p in paths if p.endswith((".cpp", ".h")) for f in scan(p)]
    for f in findings:
        print(f)
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
