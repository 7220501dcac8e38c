"""What a person does and sees on the X display in DISPLAY: real input through the X server's
test extension (xdotool without a target window sends XTEST events to whatever has the
focus, as a keyboard and a mouse would), and screenshots of the screen (xwd) as PNG images."""
import struct
import subprocess
import time
import zlib



def _xdotool(*args):
    subprocess.run(["xdotool"] + [str(a) for a in args], check=True, stdin=subprocess.DEVNULL)


def click_at(x, y, button=1):
    """Moves the pointer to (x, y) on the screen and clicks there."""
    _xdotool("mousemove", "--sync", x, y)
    _xdotool("click", button)


def double_click_at(x, y):
    """Moves the pointer to (x, y) and clicks twice, well within the system's double-click time."""
    _xdotool("mousemove", "--sync", x, y)
    _xdotool("click", "--repeat", 2, "--delay", 80, 1)


def key(*keys):
    """Presses and releases the keys (X key names, e.g. Return, space, alt+F4) in turn."""
    _xdotool("key", "--clearmodifiers", *keys)


def type_text(text):
    _xdotool("type", "--clearmodifiers", "--delay", 20, text)


def wait_until(condition, timeout, what):
    """Polls condition every 0.1 s until it returns something true; raises after timeout."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("gave up waiting for " + what)
        time.sleep(0.1)


def _png(width, height, rows):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(b"".join(rows), 6)) +
            chunk(b"IEND", b""))


def _root_image():
    """The whole screen from xwd: (width, height, bytes per line, bytes per pixel, pixels with
    blue, green and red first in each)."""
    data = subprocess.run(["xwd", "-root", "-silent"], check=True, stdout=subprocess.PIPE).stdout
    fields = struct.unpack(">25I", data[:100])
    header_size, width, height, byte_order, step, stride, colours = (fields[0], fields[4], fields[5], fields[7],
                                                                     fields[11] // 8, fields[12], fields[19])
    if byte_order != 0 or step not in (3, 4):
        raise AssertionError("xwd: unexpected pixel format %s" % (fields,))
    start = header_size + 12 * colours
    return width, height, stride, step, data[start:start + stride * height]


def main_colour(area):
    """The colour most of the screen inside area (left, top, right, bottom) shows, as (red, green,
    blue): a control's background, whatever text it carries."""
    screen_width, screen_height, stride, step, pixels = _root_image()
    counts = {}
    for y in range(max(0, area[1]), min(screen_height, area[3]), 2):
        for x in range(max(0, area[0]), min(screen_width, area[2]), 2):
            at = y * stride + x * step
            colour = (pixels[at + 2], pixels[at + 1], pixels[at])
            counts[colour] = counts.get(colour, 0) + 1
    if not counts:
        raise AssertionError("the area %s is off the screen" % (area,))
    return max(counts, key=counts.get)


def screenshot(path, area):
    """Saves the screen inside area (left, top, right, bottom) as a PNG file; returns how many
    colours it shows (a blank capture shows one)."""
    screen_width, screen_height, stride, step, pixels = _root_image()
    left, top = max(0, area[0]), max(0, area[1])
    right, bottom = min(screen_width, area[2]), min(screen_height, area[3])
    width, height = right - left, bottom - top
    rows = []
    colours = set()
    for y in range(top, bottom):
        line = pixels[y * stride + left * step:y * stride + right * step]
        rgb = bytearray(width * 3)
        rgb[0::3], rgb[1::3], rgb[2::3] = line[2::step], line[1::step], line[0::step]
        colours.update(bytes(rgb[i:i + 3]) for i in range(0, len(rgb), 3 * 16))
        rows.append(b"\x00" + bytes(rgb))
    with open(path, "wb") as out:
        out.write(_png(width, height, rows))
    return len(colours)
