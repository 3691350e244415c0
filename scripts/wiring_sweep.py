#!/usr/bin/env python3
"""Lists what is built but reachable only from tests.

A report, not a gate: it reads the sources with plain text rules (no
compiler), so it can be wrong both ways; read each entry before acting on it.

  scripts/wiring_sweep.py [--root DIR] [--only signals|seams|functions|pages]

Production code is everything outside tests/, bench/, fuzz/ and server/.
Sections:
  signals    Qt signals and Broadcast streams of src/ that are emitted or
             published but connected to or listened to nowhere in production
             code (and, after them, those never emitted at all);
  seams      std::function members, hooks and seam accessors of src/ that
             production code never assigns (members whose comment names what
             an empty one does are listed apart);
  functions  public functions of src/ that production code never calls
             (those that nothing calls at all, tests included, come first);
  pages      page names pushed through the page registry that no factory is
             registered for, so they open the registry's stand-in page.

Blind spots: uses through other names (a function pointer kept elsewhere,
a member filled by position in a braced list, a call spelt through a macro
argument) and overloads that share a name; the compiler has the last word
before anything listed is removed.
"""

import argparse
import os
import re
import signal
import sys
from collections import defaultdict

PRODUCTION_DIRS = ("src", "macos", "openim", "runtime", "bridge")
PRODUCTION_FILES = ("main.cpp",)
SOURCE_EXT = (".h", ".cpp")
KEYWORDS = {
    "if", "for", "while", "switch", "return", "sizeof", "catch", "decltype", "alignof", "static_assert",
    "co_return", "co_await", "co_yield", "noexcept", "throw", "new", "delete", "operator", "Q_OBJECT",
    "Q_PROPERTY", "Q_DECLARE_METATYPE", "Q_ENUM", "Q_GADGET", "Q_INVOKABLE", "defined",
}
# Names the framework calls: overrides of Qt's virtual functions and the like.
FRAMEWORK = {
    "event", "eventFilter", "sizeHint", "minimumSizeHint", "paint", "data", "rowCount", "columnCount",
    "roleNames", "flags", "setData", "index", "parent", "headerData", "editorEvent", "helpEvent",
    "updateEditorGeometry", "createEditor", "hasHeightForWidth", "heightForWidth", "main",
    # used through the language: hashing for Qt's containers, the coroutine protocol
    "qHash", "await_ready", "await_suspend", "await_resume",
}


def digit_separator(text, i):
    """Whether the quote at i separates digits (1'000, 0xFF'FF), not a literal (u'x')."""
    j = i
    while j and (text[j - 1].isalnum() or text[j - 1] in "'_"):
        j -= 1
    return j < i and text[j].isdigit()


def strip(text):
    """Comments and literals out, line breaks kept (so offsets map to lines)."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif c == '"' or (c == "'" and not digit_separator(text, i)):
            m = re.match(r'R"([^(]*)\(', text[i - 1:i + 20]) if i and text[i - 1] == "R" else None
            if m:
                end = text.find(")" + m.group(1) + '"', i)
                j = n if end < 0 else end + len(m.group(1)) + 2
            else:
                j = i + 1
                while j < n and text[j] != c:
                    j += 2 if text[j] == "\\" else 1
                j += 1
            out.append(c + re.sub(r"[^\n]", " ", text[i + 1:j - 1]) + c)
            i = j
        else:
            out.append(c)
            i += 1
    return "".join(out)


class Decl:
    def __init__(self, kind, name, owner, path, line, text):
        self.kind, self.name, self.owner = kind, name, owner
        self.path, self.line, self.text = path, line, text

    def where(self):
        owner = self.owner + "::" if self.owner else ""
        return f"{self.path}:{self.line}: {owner}{self.name}"


class Source:
    """One file: its stripped text, the text inside function bodies and
    initialisers (where uses happen), and what it declares."""

    def __init__(self, root, path):
        self.path = path
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            self.raw = f.read()
        self.text = strip(self.raw)
        self.includes = re.findall(r'^\s*#\s*include\s+"([^"]+)"', self.raw, re.M)
        self.body = []  # (offset, text) of function bodies and initialisers
        self.decls = []
        self.bases = []  # (class, base)
        self.defined = set()  # classes whose members this file defines
        self._scan()

    def line_of(self, offset):
        return self.text.count("\n", 0, offset) + 1

    def _scan(self):
        t = self.text
        # a macro's body is use text; the other directives are nothing
        for m in re.finditer(r"^\s*#\s*define\s+\w+(\([^)]*\))?(.*)$", t, re.M):
            self.body.append((m.start(2), m.group(2)))
        t = re.sub(r"^\s*#.*$", lambda m: " " * len(m.group(0)), t, flags=re.M)
        self.text_np = t
        for m in re.finditer(r"\b(\w+)::~?\w+\s*\([^;{]*\)[^;{]*\{", t):
            self.defined.add(m.group(1))
        # scope stack: (kind, name, access, start)
        stack = [("file", "", "public", 0)]
        stmt_start = 0
        i, n = 0, len(t)
        while i < n:
            c = t[i]
            kind = stack[-1][0]
            if kind == "body":
                # skip to the matching brace; the whole body is use text
                depth, j = 0, i
                while j < n:
                    if t[j] == "{":
                        depth += 1
                    elif t[j] == "}":
                        if depth == 0:
                            break
                        depth -= 1
                    j += 1
                self.body.append((i, t[i:j]))
                stack.pop()
                i = j + 1
                stmt_start = i
                continue
            if c == "{":
                head = t[stmt_start:i]
                self._open(head, stmt_start, stack)
                i += 1
                if stack[-1][0] != "body":
                    stmt_start = i
                continue
            if c == "}":
                if len(stack) > 1:
                    stack.pop()
                i += 1
                stmt_start = i
                continue
            if c == ";":
                self._statement(t[stmt_start:i], stmt_start, stack)
                i += 1
                stmt_start = i
                continue
            if c == ":" and kind in ("class", "struct"):
                m = re.search(r"(public|private|protected|signals|Q_SIGNALS|public\s+slots|private\s+slots|"
                              r"protected\s+slots|public\s+Q_SLOTS)\s*$", t[stmt_start:i])
                if m and not t.startswith("::", i) and t[i - 1] != ":":
                    access = m.group(1).split()[0]
                    if access in ("signals", "Q_SIGNALS"):
                        access = "signals"
                    k, name, _, start = stack[-1]
                    stack[-1] = (k, name, access, start)
                    i += 1
                    stmt_start = i
                    continue
            if c == "(":
                # parentheses may hold braces (lambdas in default arguments)
                depth, j = 0, i
                while j < n:
                    if t[j] == "(":
                        depth += 1
                    elif t[j] == ")":
                        depth -= 1
                        if depth == 0:
                            break
                    j += 1
                inner = t[i:j + 1]
                if "{" in inner and stack[-1][0] in ("class", "struct", "file", "namespace"):
                    self.body.append((i, inner))
                i = j + 1
                continue
            i += 1

    def _open(self, head, start, stack):
        h = " ".join(head.split())
        cls = re.search(r"\b(class|struct)\s+(?:\w+\s+)?(?:\w+::)*(\w+)\s*(?:final\s*)?(?::(?!:)\s*([^{]*))?$", h)
        if re.search(r"\bnamespace\b", h) or h.startswith('extern "C"') or h == 'extern ""':
            stack.append(("namespace", "", "public", start))
        elif re.search(r"\benum\b", h):
            stack.append(("enum", "", "public", start))
        elif cls and "(" not in h.split(cls.group(0))[0][-1:] and "=" not in h:
            kind, name, bases = cls.group(1), cls.group(2), cls.group(3) or ""
            for b in re.findall(r"(?:public|protected|private)?\s*([\w:<>]+)", bases):
                self.bases.append((name, b.split("::")[-1].split("<")[0]))
            stack.append((kind, name, "public" if kind == "struct" else "private", start))
        elif re.search(r"\)\s*(const\s*)?(noexcept\s*)?(override\s*|final\s*)*(->\s*[\w:<>,\s*&]+)?\s*$", h) or \
                re.search(r"\)\s*:\s*.*$", h) or re.search(r"\btry$", h) or h in ("else", "do"):
            self._maybe_function(head, start, stack)
            init = re.search(r"\)\s*(?:noexcept\s*)?:(?!:)(.*)$", head, re.S)
            if init:  # a constructor's initialiser list is use text
                self.body.append((start, init.group(1)))
            stack.append(("body", "", "", start))
        else:
            # an initialiser, a lambda, an aggregate: use text
            stack.append(("body", "", "", start))
            if "=" in h or stack[-2][0] in ("file", "namespace", "class", "struct"):
                self.body.append((start, head))

    def _statement(self, stmt, start, stack):
        kind, owner, access = stack[-1][0], stack[-1][1], stack[-1][2]
        s = " ".join(stmt.split())
        if not s or kind not in ("class", "struct", "file", "namespace"):
            return
        if "=" in s and not re.search(r"\boperator\b", s) and not re.search(r"=\s*(default|delete|0)\s*$", s):
            self.body.append((start + stmt.find("="), stmt[stmt.find("="):]))
        if re.match(r"(using|typedef|friend|template\s*<[^>]*>\s*friend|Q_\w+|namespace|enum)\b", s):
            return
        lead = s.split("=")[0] if "(" not in s.split("=")[0] else s
        fn = re.search(r"([~\w]+)\s*\(", _skip_templates(lead))
        line = self.line_of(start + len(stmt) - len(stmt.lstrip()))
        if fn and not re.match(r"^\s*(std::function|[\w:]*Broadcast)\s*<", s):
            name = fn.group(1)
            before = _skip_templates(lead)[:fn.start()]
            if name in KEYWORDS or (not before.strip() and kind in ("file", "namespace") and name.isupper()):
                return
            if access == "signals":
                self.decls.append(Decl("signal", name, owner, self.path, line, s))
                return
            if re.search(r"std::function<.*>\s*&\s*" + re.escape(name) + r"\s*\(", s):
                self.decls.append(Decl("seamfn", name, owner, self.path, line, s))
            self._maybe_function(stmt, start, stack)
            return
        m = re.search(r"([\w:]*Broadcast<.*>)\s*\*?\s*(\w+)\s*(\{[^}]*\})?$", s)
        if m and kind in ("class", "struct") and access == "public" and "*" not in m.group(0).split(">")[-1]:
            self.decls.append(Decl("stream", m.group(2), owner, self.path, line, s))
            return
        m = re.search(r"^(?:static\s+|inline\s+|mutable\s+)*(std::function<.*>|\w+)\s+(\w+)\s*(=.*|\{.*\})?$", s)
        if m and kind in ("class", "struct") and access == "public" and not m.group(2).endswith("_"):
            typ = m.group(1)
            if typ.startswith("std::function") or typ in ALIASES:
                decl = Decl("seam", m.group(2), owner, self.path, line, s)
                decl.has_default = bool(m.group(3) and re.search(r"\S", m.group(3).strip("={} ")))
                decl.comment = _comment_near(self.raw, line)
                self.decls.append(decl)

    def _maybe_function(self, head, start, stack):
        kind, owner, access = stack[-1][0], stack[-1][1], stack[-1][2]
        if kind not in ("class", "struct", "file", "namespace") or access != "public":
            return
        if not self.path.endswith(".h"):
            return
        s = " ".join(head.split())
        s_skip = _skip_templates(s)
        fn = re.search(r"(~?\w+)\s*\(", s_skip)
        if not fn:
            return
        name = fn.group(1)
        before = s_skip[:fn.start()]
        if name in KEYWORDS or name.startswith("~") or name == owner or not before.strip() and kind in ("class", "struct"):
            if not (kind in ("file", "namespace") and before.strip()):
                return
        if re.search(r"\b(override|final)\b", s) or re.search(r"=\s*(delete|default)\b", s):
            return
        if name in FRAMEWORK or name.startswith("operator") or "::" in (before.split() or [""])[-1]:
            return
        if kind in ("file", "namespace") and not before.strip():
            return
        line = self.line_of(start + len(head) - len(head.lstrip()))
        self.decls.append(Decl("function", name, owner, self.path, line, s))

    def use_text(self):
        if not hasattr(self, "_use"):
            self._use = "\n".join(b for _, b in self.body)
        return self._use


ALIASES = set()


def _skip_templates(s):
    """Template argument lists blanked (so the first '(' is the parameter list)."""
    out, depth = [], 0
    i = 0
    while i < len(s):
        c = s[i]
        if c == "<" and not s.startswith("<<", i) and (i and (s[i - 1].isalnum() or s[i - 1] in "_ ")) and depth >= 0:
            if re.match(r"\w", s[i - 1:i]) or depth:
                depth += 1
                out.append(" ")
                i += 1
                continue
        if c == ">" and depth:
            depth -= 1
            out.append(" ")
            i += 1
            continue
        out.append(" " if depth else c)
        i += 1
    return "".join(out)


def _comment_near(raw, line):
    lines = raw.split("\n")
    here = lines[line - 1] if line - 1 < len(lines) else ""
    above = lines[line - 2].strip() if line >= 2 else ""
    comment = here.split("//", 1)[1] if "//" in here else ""
    if above.startswith("//"):
        comment += " " + above
    return comment


def production(path):
    top = path.split("/", 1)[0]
    return path in PRODUCTION_FILES or top in PRODUCTION_DIRS


def load(root):
    files = []
    for top in ("src", "macos", "openim", "runtime", "bridge", "tests", "main.cpp"):
        base = os.path.join(root, top)
        if os.path.isfile(base):
            files.append(top)
            continue
        for d, _, names in os.walk(base):
            for name in names:
                if name.endswith(SOURCE_EXT):
                    files.append(os.path.relpath(os.path.join(d, name), root))
    # std::function aliases first: members declared with them are seams too
    for path in files:
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            ALIASES.update(re.findall(r"\busing\s+(\w+)\s*=\s*std::function<", f.read()))
    return [Source(root, p) for p in sorted(files)]


def subclasses(sources):
    down = defaultdict(set)
    for s in sources:
        for cls, base in s.bases:
            down[base].add(cls)
    def closure(cls):
        seen, todo = {cls}, [cls]
        while todo:
            for sub in down.get(todo.pop(), ()):
                if sub not in seen:
                    seen.add(sub)
                    todo.append(sub)
        return seen
    return closure


def connect_calls(text):
    """(signal, target) reference pairs of connect(...) calls in use text."""
    for m in re.finditer(r"\bconnect\s*\(", text):
        depth, j, args, cur = 0, m.end(), [], []
        while j < len(text):
            c = text[j]
            if c in "([{":
                depth += 1
            elif c in ")]}":
                if depth == 0:
                    break
                depth -= 1
            if c == "," and depth == 0:
                args.append("".join(cur))
                cur = []
            else:
                cur.append(c)
            j += 1
        args.append("".join(cur))
        refs = [re.search(r"&\s*([\w:]+)::(\w+)\s*$", a.strip()) for a in args]
        sig = next((r for r in refs[1:2] if r), None)
        target = next((r for r in refs[2:] if r), None)
        yield (sig.group(1).split("::")[-1], sig.group(2)) if sig else None, \
              (target.group(1).split("::")[-1], target.group(2)) if target else None


def sweep_signals(sources, family):
    prod = [s for s in sources if production(s.path)]
    # A signal is listened to where it is named (connect's signal, qCoro's
    # await, a spy) other than as the target that a connection emits.
    refs, emitted_by_connect = defaultdict(int), defaultdict(int)
    uses = "\n".join(s.use_text() for s in prod)
    for m in re.finditer(r"&\s*([\w:]+)::(\w+)", uses):
        refs[(m.group(1).split("::")[-1], m.group(2))] += 1
    for s in prod:
        for _, target in connect_calls(s.use_text()):
            if target:
                emitted_by_connect[target] += 1
    connected = {k for k, n in refs.items() if n > emitted_by_connect.get(k, 0)}
    out_unconnected, out_silent = [], []
    for s in sources:
        if not s.path.startswith("src/"):
            continue
        for d in s.decls:
            if d.kind == "signal":
                owners = family(d.owner)
                is_connected = any((o, d.name) in connected for o in owners) or \
                    re.search(r"SIGNAL\s*\(\s*%s\s*\(" % re.escape(d.name), uses)
                if d.owner == "ObservableSignal":
                    is_connected = is_connected or re.search(r"\.\s*listen\s*\(", uses)
                emitted = re.search(r"\bemit\b[^;]*\b%s\s*\(" % re.escape(d.name), uses) or \
                    any((o, d.name) in emitted_by_connect for o in owners)
                if not is_connected:
                    (out_unconnected if emitted else out_silent).append(d)
            elif d.kind == "stream":
                name = re.escape(d.name)
                published = re.search(r"\b%s\s*(\.|->)\s*publish\s*\(" % name, uses)
                listened = re.search(r"\b%s\s*(\.|->)\s*listen\s*\(|&\s*[\w.>()-]*\b%s\b" % (name, name), uses)
                if not listened:
                    (out_unconnected if published else out_silent).append(d)
    return out_unconnected, out_silent


def typed_names(text, owner):
    """Names of variables, members, parameters and accessors of type owner
    (or a reference or pointer to it) in text."""
    q = r"\b%s\b" % re.escape(owner)
    names = set(re.findall(q + r"\s*[&*]?\s*(\w+)\s*(?=[;,)={\[])", text))
    names |= set(re.findall(r"\bauto\s*[&*]?\s*(\w+)\s*=\s*" + q + r"\s*(?:::|\{|\()", text))
    names |= {n + r"\(\s*\)" for n in re.findall(q + r"\s*&\s*(\w+)\s*\(\s*\)", text)}
    return names


def sweep_seams(sources):
    by_path = {s.path: s for s in sources}
    prod = [s for s in sources if production(s.path)]
    heads = "\n".join(s.text_np for s in prod)  # constructor initialiser lists
    uses = "\n".join(s.use_text() for s in prod)
    out, optional, typed_cache = [], [], {}
    named = defaultdict(list)  # production files by the names their use text holds
    for f in prod:
        for word in set(re.findall(r"\b[A-Za-z_]\w*\b", f.use_text())):
            named[word].append(f)
    for s in sources:
        # a file's own structs are filled by position in their tables
        if not (s.path.startswith("src/") and s.path.endswith(".h")):
            continue
        for d in s.decls:
            name = re.escape(d.name)
            if d.kind == "seamfn":
                if not re.search(r"\b%s\s*\(\s*\)\s*=[^=]" % name, uses):
                    out.append(d)
                continue
            if d.kind != "seam" or getattr(d, "has_default", False):
                continue
            assigned = any(re.search(r"\b%s::%s\s*\([^{;]*\)\s*:[^{;]*\b%s\s*[({]" % (d.owner, d.owner, name),
                                     f.text_np) for f in prod if d.owner in f.defined)
            for f in named.get(d.name, ()):
                if assigned:
                    break
                if not re.search(r"\b%s\s*(=[^=]|(\.|->)\s*(swap|operator=)\b)" % name, f.use_text()):
                    continue
                # through a name of the owner's type, here or in a header included here
                key = (f.path, d.owner)
                if key not in typed_cache:
                    scope = f.text_np + "".join(by_path[i].text_np for i in f.includes if i in by_path)
                    typed_cache[key] = typed_names(scope, d.owner)
                typed = typed_cache[key]
                # a variable or member of the type, or an accessor giving it
                ref = "|".join([r"(?<!\w)" + n for n in sorted(typed) if not n.endswith(")")] +
                               [r"\b" + n for n in sorted(typed) if n.endswith(")")])
                if ref:
                    assigned = re.search(r"(?:%s)\s*(\.|->)\s*%s\s*(=[^=]|(\.|->)\s*swap\b)" % (ref, name),
                                         f.use_text())
                if not assigned and d.owner in f.defined:
                    assigned = re.search(r"^\s*(this->)?%s\s*=[^=]" % name, f.use_text(), re.M)
            if not assigned:
                says_default = re.search(r"\b(none|empty|unset|null)\b[^:]*:|\bdoes nothing while empty|"
                                         r"\btests?\b", d.comment or "", re.I)
                (optional if says_default else out).append(d)
    return out, optional


def function_kind(d):
    """What a function is, to read its entry: a read-only accessor, a seam
    that tests set, or a behaviour (anything else)."""
    if re.search(r"ForTesting|^set(Instance|Clock)$|^reset", d.name):
        return "test seam"
    if re.search(r"\(\s*\)\s*const\b", d.text):
        return "accessor"
    return "behaviour"


def sweep_functions(sources):
    by_path = {s.path: s for s in sources}
    def closure(src, seen):
        for inc in src.includes:
            if inc not in seen and inc in by_path:
                seen.add(inc)
                closure(by_path[inc], seen)
        return seen
    sees = {s.path: closure(s, {s.path}) for s in sources}
    # which files name an identifier in their use text
    named = defaultdict(set)
    for s in sources:
        for word in set(re.findall(r"\b[A-Za-z_]\w*\b", s.use_text())):
            named[word].add(s.path)
    only_tests, nowhere = [], []
    for s in sources:
        if not (s.path.startswith("src/") and s.path.endswith(".h")):
            continue
        for d in s.decls:
            if d.kind not in ("function", "seamfn"):
                continue
            users = [p for p in named.get(d.name, ()) if s.path in sees[p]]
            if not any(production(p) for p in users):
                (only_tests if users else nowhere).append(d)
    return nowhere, only_tests


def sweep_pages(sources):
    """Destinations of the typed pages table that no production code installs:
    opening them shows the stand-in page."""
    table = next((s for s in sources if s.path == "src/ui/nav/pages.h"), None)
    if table is None:
        return []
    declared = {}
    for m in re.finditer(r'\b(?:Page|Flow)<[^;{]*>\s+(\w+)\{"\w+"\}', table.raw):
        declared[m.group(1)] = f"{table.path}:{table.raw.count(chr(10), 0, m.start()) + 1}"
    installed = set()
    for s in sources:
        if production(s.path):
            installed.update(re.findall(r"\.(\w+)\.install\s*\(", s.raw))
    return sorted((name, [where]) for name, where in declared.items() if name not in installed)


def main():
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)  # quiet when piped into head
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    ap.add_argument("--only", choices=("signals", "seams", "functions", "pages"))
    args = ap.parse_args()
    sources = load(os.path.abspath(args.root))
    family = subclasses(sources)

    def section(title, entries, fmt=lambda d: d.where()):
        print(f"== {title} ({len(entries)})")
        for e in entries:
            print("  " + fmt(e))
        print()

    if args.only in (None, "signals"):
        unconnected, silent = sweep_signals(sources, family)
        section("signals and streams emitted but connected nowhere outside tests", unconnected)
        section("signals and streams neither emitted nor connected outside tests", silent)
    if args.only in (None, "seams"):
        seams, optional = sweep_seams(sources)
        section("seams and hooks assigned nowhere outside tests", seams)
        section("seams assigned nowhere outside tests whose comment names the empty case", optional)
    if args.only in (None, "functions"):
        nowhere, only_tests = sweep_functions(sources)
        tagged = lambda d: f"{d.where()}  [{function_kind(d)}]"
        section("public functions called nowhere", nowhere, tagged)
        section("public functions called only by tests", only_tests, tagged)
    if args.only in (None, "pages"):
        section("pages and flows never installed (they open the stand-in page)", sweep_pages(sources),
                lambda e: f"{e[0]}: {', '.join(e[1])}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
