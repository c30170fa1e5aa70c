"""Writes the example Squish area (examples/gate.sq?) and JAM area
(examples/points.j??) once.

The messages are built as stored *.MSG files (make_netmail.message) in a
scratch folder and copied into the two bases by the mover itself, so the bases
hold exactly what Quillfer writes. Run it again only to change the example;
the files it writes are committed.

Usage: python3 examples/make_bases.py path/to/quillfer
"""
import os
import shutil
import subprocess
import sys
import tempfile

from make_netmail import HERE, LOCAL, PRIVATE, SENT, message

GATE = [
    message("Mary Johnson", "Sysop", "Session password", (2292, 162), (5020, 2),
            (2024, 3, 4, 21, 48, 58), (2024, 3, 5, 8, 17, 40), PRIVATE,
            ["\x01INTL 2:5020/2 1:2292/162", "\x01MSGID: 1:2292/162 3f0a77b2",
             "\x01PID: Mailer 3.1", "Hello Sysop,", "",
             "please set the new session password for our link.", "", "Mary",
             "\x01Via 1:2292/162 @20240304.215000 Mailer 3.1"]),
    message("Lars Eriksson", "Areafix", "password", (1626, 20), (5020, 2),
            (2024, 3, 5, 6, 1, 0), (2024, 3, 5, 8, 17, 44), PRIVATE | SENT,
            ["\x01INTL 2:5020/2 2:1626/20", "\x01FMPT 737", "\x01MSGID: 2:1626/20.737 5e2f0001",
             "+FIDO.SYSOP", "-SPAM.ECHO", "---"]),
    message("Kim Lee", "Olga Point", "Your parcel", (633, 280), (5020, 2),
            (2024, 3, 5, 2, 30, 0), (2024, 3, 5, 8, 17, 50), 0,
            ["\x01INTL 2:5020/2 3:633/280", "\x01TOPT 7", "\x01MSGID: 3:633/280 7f000002",
             "Olga, the parcel left today.", "Kim",
             "\x01Via 3:633/280 @20240305.023000 Mailer 3.1"]),
]

POINTS = [
    message("Olga Point", "Sysop", "Point setup", (5020, 2), (5020, 2),
            (2024, 3, 5, 13, 0, 0), (2024, 3, 5, 13, 0, 5), PRIVATE | SENT,
            ["\x01MSGID: 2:5020/2.7 65e71500", "\x01FMPT 7", "\x01PID: Point 0.9",
             "Sysop, my point setup works now. Thanks!", "Olga"]),
    message("Olga Point", "Иван Петров", "Re: Книга", (5020, 2), (5020, 1),
            (2024, 3, 5, 13, 5, 0), (2024, 3, 5, 13, 5, 0), PRIVATE | LOCAL,
            ["\x01INTL 2:5020/1 2:5020/2", "\x01FMPT 7", "\x01TOPT 5",
             "\x01MSGID: 2:5020/2.7 65e71650", "\x01CHRS: CP866 2",
             "Иван, жду в субботу.", "Ольга"]),
]


def convert(program, work, messages, senders, area_id):
    """Copies the messages into a new area through the mover (MOVE NO)."""
    folder = os.path.join(work, "source")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    for number, data in enumerate(messages, start=1):
        with open(os.path.join(folder, "%d.msg" % number), "wb") as out:
            out.write(data)
    lines = ["NETMAIL Msource", "PRIORITY FROM"]
    lines += ["FROM %s, %s" % (name, area_id) for name in senders]
    with open(os.path.join(work, "convert.cfg"), "w", encoding="cp866") as cfg:
        cfg.write("\n".join(lines) + "\n")
    subprocess.run([program, "convert.cfg"], cwd=work, check=True)


def main():
    program = os.path.abspath(sys.argv[1])
    with tempfile.TemporaryDirectory() as work:
        convert(program, work, GATE, ["Mary Johnson", "Lars Eriksson", "Kim Lee"], "Sgate")
        convert(program, work, POINTS, ["Olga Point"], "Jpoints")
        for name in os.listdir(work):
            if name.startswith(("gate.", "points.")):
                shutil.copy(os.path.join(work, name), os.path.join(HERE, name))


if __name__ == "__main__":
    main()
