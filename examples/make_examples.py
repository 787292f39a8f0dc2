#!/usr/bin/env python3
"""Writes the example ANSI files of this folder (CP437, CR LF line ends).

Run it from anywhere: python3 examples/make_examples.py
Only the escape shapes the viewer knows are used, and no picture is taller
than the screen it is meant for, so nothing scrolls away.
"""
import math
import os

ESC = "\x1b["
HERE = os.path.dirname(os.path.abspath(__file__))

# CP437 glyphs by name.
FULL, DARK, MEDIUM, LIGHT = "\xdb", "\xb2", "\xb1", "\xb0"
UPPER, LOWER = "\xdf", "\xdc"
TL, TR, BL, BR, HZ, VT = "\xc9", "\xbb", "\xc8", "\xbc", "\xcd", "\xba"
NOTE, NOTES, STAR, DOT = "\x0d", "\x0e", "\x0f", "\xfa"
COLOURS = ["black", "red", "green", "yellow", "blue", "magenta", "cyan", "white"]


def sgr(attribute, fg, bg):
    """Attribute (0 normal, 1 bright, 5 blink) with both colour codes."""
    return f"{ESC}{attribute};{fg};{bg}m"


def at(column, row):
    return f"{ESC}{row};{column}H"


def line_end():
    return "\r\n"


def save(name, text):
    data = (text + "\x1a").encode("latin-1")
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


def centred(text, width=80):
    return " " * ((width - len(text)) // 2) + text


def colour_chart():
    out = [sgr(1, 37, 44), centred("The sixteen colours", 79).ljust(79), sgr(0, 37, 40), line_end()]
    out += [line_end(), sgr(1, 37, 40), "  bg \\ fg  "]
    for fg in range(8):
        out.append(f"{COLOURS[fg][:7]:<8}")
    out += [line_end()]
    for bg in range(8):
        for attribute, label in ((0, f"{COLOURS[bg]:<8}"), (1, "  bright")):
            out += [sgr(0, 37, 40), f" {label:<9} "]
            for fg in range(8):
                out += [sgr(attribute, 30 + fg, 40 + bg), " Ab", FULL, DARK, MEDIUM, LIGHT, " "]
            out += [sgr(0, 37, 40), line_end()]
    out += [line_end(), sgr(0, 37, 40), " ESC[5m blinks: "]
    for fg in range(1, 8):
        out += [sgr(5, 30 + fg, 40), f" {COLOURS[fg]}"]
    out += [sgr(0, 37, 40), line_end()]
    return "".join(out)


def box(left, top, right, bottom, attribute, fg, bg):
    out = [sgr(attribute, fg, bg), at(left, top), TL, HZ * (right - left - 1), TR]
    for row in range(top + 1, bottom):
        out += [at(left, row), VT, at(right, row), VT]
    out += [at(left, bottom), BL, HZ * (right - left - 1), BR]
    return "".join(out)


def cursor_moves():
    out = [sgr(0, 37, 44), f"{ESC}2J"]
    out += [sgr(1, 33, 44), at(27, 3), "Cursor positioning"]
    # Labels placed out of order: the bottom line first.
    out += [sgr(0, 37, 44), at(5, 21), "ESC[row;colH places, ESC[s saves, ESC[u returns"]
    # A staircase of relative moves from a saved spot.
    out += [at(6, 6), f"{ESC}s", sgr(1, 32, 44)]
    for _ in range(10):
        out += [FULL * 3, f"{ESC}1B"]
    out += [f"{ESC}u", sgr(0, 37, 44), f"{ESC}2A", "\b", f"{ESC}1C", "stairs by ESC[1B"]
    # A diamond of stars drawn around a centre, coming back to it each time.
    out += [at(56, 12), f"{ESC}s"]
    for r in range(-5, 6):
        w = 5 - abs(r)
        for c in range(-2 * w, 2 * w + 1, 2):
            colour = 31 + (abs(r) + abs(c)) % 7
            out += [f"{ESC}u"]
            out += [f"{ESC}{abs(r)}{'B' if r > 0 else 'A'}"] if r else []
            out += [f"{ESC}{abs(c)}{'C' if c > 0 else 'D'}"] if c else []
            out += [sgr(1, colour, 44), STAR]
    out += [f"{ESC}u", sgr(1, 37, 44), "*", at(49, 18), sgr(0, 37, 44), "a diamond around ESC[s"]
    # A bar cut short by ESC[k, which clears to the line end in the current colours.
    out += [at(5, 19), sgr(0, 30, 47), " ESC[k cuts this bar " + LIGHT * 49]
    out += [at(40, 19), sgr(0, 37, 44), f"{ESC}k"]
    # The frame last, over what the clear took away.
    out.append(box(2, 2, 78, 23, 1, 36, 44))
    out += [at(1, 24), sgr(0, 37, 40)]
    return "".join(out)


# Ode to joy: text of the tune, then a picture to look at while it plays.
ODE = ("T132 O3 L4 MN EEFG GFED CCDE MLE.L8D MNL2D "
       "L4 EEFG GFED CCDE MLD.L8C MNL2C "
       "L4 DDEC DL8EFL4EC DL8EFL4ED CDO2L2G O3 "
       "L4 EEFG GFED CCDE MLD.L8C MNL2C")


def tune():
    out = [f"{ESC}2J", sgr(1, 37, 44), centred("A tune for the PC speaker", 79).ljust(79)]
    out += [sgr(0, 37, 40), line_end()]
    staff = 6
    for i in range(5):
        out += [at(6, staff + 2 * i), sgr(0, 37, 40), HZ * 70]
    x = 10
    heights = [4, 4, 3, 2, 2, 3, 4, 5, 6, 6, 5, 4, 4, 5, 5]
    for h in heights:
        row = staff + h
        out += [at(x, row), sgr(1, 33, 40), FULL, at(x + 1, row - 3), sgr(1, 33, 40), VT]
        out += [at(x + 1, row - 2), VT, at(x + 1, row - 1), VT]
        x += 4
    out += [at(10, 19), sgr(0, 36, 40), "ESC[MF, then notes, lengths, octaves and tempo, then Ctrl-N."]
    out += [at(10, 20), sgr(0, 37, 40), "Beethoven, Ode to joy.  Press a key when it has played."]
    out += [at(1, 22), f"{ESC}MF{ODE}{NOTES}", sgr(0, 37, 40)]
    return "".join(out)


def landscape():
    """An 80 x 50 picture: night sky, moon, mountains, a lake."""
    rows = []
    for y in range(49):
        line = []
        for x in range(80):
            ridge = 24 + 5 * math.sin(x / 9.0) + 3 * math.sin(x / 3.7 + 1)
            far = 20 + 4 * math.sin(x / 6.0 + 2)
            moon = (x - 62) ** 2 / 4 + (y - 7) ** 2
            if y < 30 and moon < 10:
                line.append((1, 33, 40, FULL if moon < 6 else DARK))
            elif y < far and y < 30:
                star = (x * 7 + y * 13) % 37 == 0
                line.append((1, 37, 40, STAR) if star else (0, 34, 40, " "))
            elif y < ridge and y < 30:
                shade = MEDIUM if (x + y) % 3 else DARK
                line.append((0, 35, 40, shade))
            elif y < 31:
                line.append((0, 32, 40, DARK if (x * 3 + y) % 5 else FULL))
            elif y < 33:
                line.append((0, 32, 42, LIGHT if x % 2 else MEDIUM))
            else:
                depth = y - 33
                ripple = (x + depth * 3) % (7 + depth % 3) == 0
                reflect = abs(x - 62) < 3 - depth / 8 and depth < 14
                if reflect:
                    line.append((1, 33, 44, MEDIUM))
                else:
                    line.append((1, 36, 44, "~") if ripple else (0, 36, 44, LIGHT))
        rows.append(line)
    label = " 80 x 50: choose 50 Line VGA Mode "
    for i, ch in enumerate(label):
        rows[46][22 + i] = (1, 37, 41, ch)
    # Full rows wrap by themselves, so no line ends between them; the last
    # row leaves its last cell, or the line end of the file would scroll.
    rows[-1] = rows[-1][:79]
    out = []
    last = None
    for line in rows:
        for cell in line:
            if cell[:3] != last:
                out.append(sgr(*cell[:3]))
                last = cell[:3]
            out.append(cell[3])
    out.append(sgr(0, 37, 40))
    return "".join(out)


def big_letters(word):
    font = {
        "B": ["### ", "#  #", "### ", "#  #", "### "],
        "L": ["#   ", "#   ", "#   ", "#   ", "####"],
        "I": ["###", " # ", " # ", " # ", "###"],
        "N": ["#  #", "## #", "# ##", "#  #", "#  #"],
        "K": ["#  #", "# # ", "##  ", "# # ", "#  #"],
    }
    return ["  ".join(font[c][r] for c in word) for r in range(5)]


def blinking():
    out = [f"{ESC}2J", sgr(1, 37, 44), centred("Blinking cells", 79).ljust(79), sgr(0, 37, 40)]
    out.append(line_end() * 3)
    for r, row in enumerate(big_letters("BLINK")):
        out += [sgr(0, 37, 40), " " * 12]
        for ch in row:
            out += [sgr(5, 31 + r % 6, 40), FULL * 2] if ch == "#" else [sgr(0, 37, 40), "  "]
        out += [sgr(0, 37, 40), line_end()]
    out.append(line_end())
    out += [sgr(0, 37, 40), "  Steady ", sgr(5, 33, 40), "blinking", sgr(0, 37, 40), " steady ",
            sgr(5, 32, 44), " on blue ", sgr(0, 37, 40), " steady ", sgr(5, 37, 41), " on red ",
            sgr(0, 37, 40), line_end() * 2]
    out += ["  A row of lights: "]
    for i in range(28):
        out += [sgr(5 if i % 2 else 1, 31 + i % 7, 40), "\x04", " "]
    out += [sgr(0, 37, 40), line_end() * 2]
    out += ["  ESC[5;31m blinks red; the blink is bit 7 of the cell's attribute.", line_end()]
    out += ["  A capture ('s' while a picture shows) keeps it blinking.", line_end()]
    return "".join(out)


def hold(seconds):
    """A silent tune that holds the picture: P1 rests a whole note."""
    rests = int(seconds * 1000 / 1750)
    return f"{ESC}MF T120 MN {'P1 ' * max(rests, 1)}{NOTES}"


def mode_switches():
    out = [sgr(1, 37, 44), centred("Text mode switches", 79).ljust(79), sgr(0, 37, 40)]
    out += [line_end() * 2, "  ESC[=1h switches to 40 columns, ESC[=0h to 40 grey columns,",
            line_end(), "  ESC[=4h to 40 x 50, and ESC[=3h back to 80 x 25.", line_end() * 2,
            "  Each switch clears the screen; each screen is held a moment.", line_end(), hold(3)]
    out += [f"{ESC}=1h", sgr(1, 33, 41), centred("Forty columns", 39).ljust(39), sgr(0, 37, 40)]
    out += [line_end() * 2]
    for i in range(8):
        out += [" ", sgr(1, 31 + i % 7, 40), FULL * (4 + 4 * i), line_end()]
    out += [hold(3), f"{ESC}=0h", sgr(1, 37, 40), centred("Forty grey columns", 39), line_end() * 2]
    for i in range(8):
        out += [" ", sgr(i % 2, 37, 40), (DARK + MEDIUM + LIGHT + " ") * 9, line_end()]
    out += [hold(3), f"{ESC}=4h", sgr(1, 32, 40), centred("Forty by fifty", 39), line_end()]
    for i in range(40):
        out += [sgr(0, 32 + i % 5, 40), " " * (i % 20), STAR, line_end()]
    out += [hold(3), f"{ESC}=3h", sgr(1, 37, 44), centred("Back to 80 x 25", 79).ljust(79)]
    out += [sgr(0, 37, 40), line_end() * 2, "  A switch resets the colours; the next sequence sets them: ",
            f"{ESC}1;32m", "bright green", sgr(0, 37, 40), line_end()]
    return "".join(out)


if __name__ == "__main__":
    save("colours.ans", colour_chart())
    save("cursor.ans", cursor_moves())
    save("tune.ans", tune())
    save("scape50.ans", landscape())
    save("blink.ans", blinking())
    save("modes.ans", mode_switches())
