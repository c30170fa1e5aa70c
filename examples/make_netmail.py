#!/usr/bin/env python3
"""Writes the example netmail folder (examples/netmail/N.msg) once.

The messages are stored *.MSG files as a tosser leaves them: the 190-byte
header, the text with its control lines (CR-separated, CP866), one zero byte.
Run it again only to change the example; the files it writes are committed.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
FOLDER = os.path.join(HERE, "netmail")

PRIVATE, SENT, KILL_SENT, LOCAL = 0x0001, 0x0008, 0x0080, 0x0100
MONTHS = "Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec".split()


def stamp(y, mo, d, h, mi, s):
    """A DOS date-first stamp: the date word, then the time word."""
    date = ((y - 1980) << 9) | (mo << 5) | d
    time = (h << 11) | (mi << 5) | (s // 2)
    return date | (time << 16)


def date_text(y, mo, d, h, mi, s):
    return "%02d %s %02d  %02d:%02d:%02d" % (d, MONTHS[mo - 1], y % 100, h, mi, s)


def field(text, size):
    data = text.encode("cp866")[: size - 1]
    return data + b"\0" * (size - len(data))


def message(frm, to, subject, orig, dest, written, arrived, attributes, lines):
    """orig and dest are (net, node); lines are texts joined with CR."""
    header = field(frm, 36) + field(to, 36) + field(subject, 72)
    header += field(date_text(*written), 20)
    header += struct.pack("<HHHHHH", 0, dest[1], orig[1], 0, orig[0], dest[0])
    header += struct.pack("<II", stamp(*written), stamp(*arrived))
    header += struct.pack("<HHH", 0, attributes, 0)
    assert len(header) == 190
    text = "".join(line + "\r" for line in lines).encode("cp866")
    return header + text + b"\0"


MESSAGES = [
    # To the sysop from a Cyrillic-named point of another node: TO SYSOP.
    message("Иван Петров", "Sysop", "Re: nodelist update", (5020, 1), (5020, 2),
            (2024, 3, 5, 10, 20, 30), (2024, 3, 5, 10, 31, 2), PRIVATE,
            ["\x01INTL 2:5020/2 2:5020/1", "\x01FMPT 5", "\x01MSGID: 2:5020/1.5 65e6f2a6",
             "\x01REPLY: 2:5020/2 65e5a010", "\x01PID: Editor 1.1", "\x01CHRS: CP866 2",
             "Привет, Sysop!", "", "Обновил нодлист, всё работает.", "", "Иван",
             "--- Editor 1.1", "\x01Via 2:5020/1 @20240305.102500 Tosser 2.0",
             "\x01Via 2:5020/2 @20240305.103102 Tosser 2.0"]),
    # Transit netmail to a point of this node: TOADDR 2:5020/2.7.
    message("Alex Smith", "Olga Point", "Meeting on Saturday", (261, 38), (5020, 2),
            (2024, 3, 4, 22, 5, 10), (2024, 3, 5, 9, 0, 44), PRIVATE | KILL_SENT,
            ["\x01INTL 2:5020/2 1:261/38", "\x01TOPT 7", "\x01MSGID: 1:261/38 1a2b3c4d",
             "Hi Olga,", "", "see you at the meeting on Saturday.", "", "Alex",
             "\x01Via 1:261/38 @20240304.220600 Mailer 3.1",
             "\x01Via 2:5020/2 @20240305.090044 Tosser 2.0"]),
    # Unwanted: FROM SPAM BOT, KILL.
    message("Spam Bot", "All", "Cheap modems!!!", (5020, 999), (5020, 2),
            (2024, 3, 5, 3, 33, 33), (2024, 3, 5, 3, 40, 0), 0,
            ["\x01MSGID: 2:5020/999 00000bad", "Buy cheap modems now!",
             "\x01Via 2:5020/999 @20240305.033333 Bot"]),
    # The sysop's own reply, local and not sent yet: left alone even though it
    # is to a name of a TO rule (DON'T_TOUCH_LOCAL_AND_UNSENT_MAIL YES).
    message("Sysop", "Sysop", "Reminder: renew the domain", (5020, 2), (5020, 2),
            (2024, 3, 5, 11, 0, 0), (2024, 3, 5, 11, 0, 0), LOCAL | PRIVATE,
            ["\x01MSGID: 2:5020/2 65e6fb30", "\x01PID: Editor 1.1",
             "Renew the domain before April."]),
    # Protected by NOT_TOUCH POSTMASTER.
    message("Kim Lee", "Postmaster", "Bounced mail", (633, 280), (5020, 2),
            (2024, 3, 5, 1, 15, 0), (2024, 3, 5, 9, 0, 50), 0,
            ["\x01INTL 2:5020/2 3:633/280", "\x01MSGID: 3:633/280 7f000001",
             "Your gate bounced my mail, see below.",
             "\x01Via 3:633/280 @20240305.011500 Mailer 3.1"]),
    # Already sent on, to the same point: TOADDR again.
    message("Иван Петров", "Olga Point", "Книга", (5020, 1), (5020, 2),
            (2024, 3, 5, 12, 1, 2), (2024, 3, 5, 12, 10, 0), PRIVATE | SENT,
            ["\x01INTL 2:5020/2 2:5020/1", "\x01FMPT 5", "\x01TOPT 7",
             "\x01MSGID: 2:5020/1.5 65e70a11", "\x01CHRS: CP866 2",
             "Ольга, книгу верну в субботу.", "\x01Via 2:5020/1 @20240305.120500 Tosser 2.0"]),
]


def main():
    os.makedirs(FOLDER, exist_ok=True)
    for number, data in enumerate(MESSAGES, start=1):
        with open(os.path.join(FOLDER, "%d.msg" % number), "wb") as out:
            out.write(data)


if __name__ == "__main__":
    main()
