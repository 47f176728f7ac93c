"""Checks IniFile against Python's configparser, a reader and writer we did not write.

usage: ini_read_back.py <common_ini_sample> <work dir>
"""
import configparser
import os
import stat
import subprocess
import sys


def fail(message):
    print("FAIL:", message)
    sys.exit(1)


def check(condition, message):
    if not condition:
        fail(message)


def main():
    tool, work = sys.argv[1], sys.argv[2]
    os.makedirs(work, exist_ok=True)

    # 1. A file IniFile wrote, read by configparser.
    path = os.path.join(work, "written.ini")
    if os.path.exists(path):
        os.remove(path)
    subprocess.run([tool, "write", path], check=True)
    raw = open(path, "rb").read()
    check(raw.endswith(b"\r\n"), "file must end with CRLF")
    check(raw.count(b"\n") == raw.count(b"\r\n"), "every line must end with CRLF")
    check(stat.S_IMODE(os.stat(path).st_mode) == 0o600, "a new file gets the requested mode")

    parser = configparser.ConfigParser(interpolation=None, strict=True, comment_prefixes=(";",),
                                       inline_comment_prefixes=None, delimiters=("=",))
    parser.optionxform = str  # keep the spelling of key names
    parser.read(path, encoding="cp1251")
    check(parser.sections() == ["Foreign", "Main", "DataBase", "Net Configuration"],
          "sections: %r" % parser.sections())
    check(parser["Foreign"]["Keep Me"] == "as it was", "unknown section kept")
    check(list(parser["Main"].keys()) == ["Save", "Left", "Load", "Project"], "Main keys: %r"
          % list(parser["Main"].keys()))
    check(parser["Main"]["Save"] == "1" and parser["Main"]["Load"] == "0", "booleans as 1/0")
    check(parser["Main"]["Left"] == "-200", "integer")
    check(parser["Main"]["Project"] == "/home/Оператор/noname.prj", "cp1251 text: %r" % parser["Main"]["Project"])
    check(parser["DataBase"]["Password"] == "p=a;ss#word", "value with '=' and ';'")
    check(parser["DataBase"]["Port"] == "3306", "port")
    net = parser["Net Configuration"]
    expected = []
    for n in range(4):
        expected += ["%dItem%d" % (n, n), "%dItem%dExpanded" % (n, n)]
    check(list(net.keys()) == expected, "project keys in order: %r" % list(net.keys()))
    for n in range(4):
        check(net["%dItem%d" % (n, n)] == "|Прибор|%d|" % n, "record %d" % n)
        check(net["%dItem%dExpanded" % (n, n)] == ("1" if n % 2 == 0 else "0"), "expanded %d" % n)

    # 2. A file configparser wrote (LF line ends, " = " around values), read by IniFile.
    other = os.path.join(work, "from_configparser.ini")
    source = configparser.ConfigParser(interpolation=None)
    source.optionxform = str
    source["DataBase"] = {"IP": "192.0.2.7", "Name": "Архив", "Default": "|h|db|u|p|3306|"}
    source["Main"] = {"PictShow": "1", "TreeWidth": "256"}
    with open(other, "w", encoding="cp1251", newline="\n") as f:
        source.write(f)
    out = subprocess.run([tool, "dump", other, "database", "MAIN"], check=True, capture_output=True).stdout
    lines = out.decode("cp1251").splitlines()
    check(lines == ["database|IP|192.0.2.7", "database|Name|Архив", "database|Default||h|db|u|p|3306|",
                    "MAIN|PictShow|1", "MAIN|TreeWidth|256"], "IniFile read: %r" % lines)
    print("OK")


if __name__ == "__main__":
    main()
