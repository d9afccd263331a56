/* The floor for the large reply: a plain C program that reads a rate reply
 * from a file, picks the shown fields of each record and prints the same
 * bordered table, with the least work that can do it (one buffer for the
 * file, an array of field offsets, a rough width rule, stdio's buffer). Not a
 * decoder: it trusts its input, which make_rate_reply wrote. Whole-process
 * figures of kelvara against the loopback server are compared with this:
 *
 *   make_rate_reply 250000 > reply-250k.json
 *   rate_table_floor reply-250k.json > /dev/null
 */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

enum { kColumns = 7, kFields = 8 };

static const char* const kKeys[kFields] = {
    "currencyCHName", "currencyENName", "foreignBuy",  "cashBuy",
    "foreignSell",    "cashSell",       "publishDate", "publishTime"};
static const char* const kHeader[kColumns] = {
    "币种",       "缩写",       "现汇买入价", "现钞买入价",
    "现汇卖出价", "现钞卖出价", "发布时间"};

struct Field {
  unsigned start;
  unsigned length;
};

/* Columns of a UTF-8 text: a three-byte sequence from U+3000 on counts two,
 * any other sequence one. */
static size_t Width(const char* text, size_t length) {
  size_t width = 0;
  for (size_t i = 0; i < length;) {
    const unsigned char b = (unsigned char)text[i];
    if (b < 0x80) {
      width += 1;
      i += 1;
    } else if (b < 0xE0) {
      width += 1;
      i += 2;
    } else if (b < 0xF0) {
      width += b >= 0xE3 ? 2 : 1;
      i += 3;
    } else {
      width += 2;
      i += 4;
    }
  }
  return width;
}

static void Border(const size_t* widths) {
  putchar('+');
  for (int c = 0; c < kColumns; ++c) {
    for (size_t i = 0; i < widths[c] + 2; ++i) {
      putchar('-');
    }
    putchar('+');
  }
  putchar('\n');
}

/* Appends the field of a cell and its rule at `out`; returns the end. */
static char* Cell(char* out, const char* text, size_t length, size_t width,
                  size_t column, int center) {
  const size_t spare = column - width;
  const size_t before = center ? spare / 2 : 0;
  memset(out, ' ', before + 1);
  out += before + 1;
  memcpy(out, text, length);
  out += length;
  memset(out, ' ', spare - before + 1);
  out += spare - before + 1;
  *out++ = '|';
  return out;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fputs("usage: rate_table_floor REPLY.json\n", stderr);
    return 2;
  }
  /* The reply is mapped, not copied: the least a reader of a file can do. */
  const int fd = open(argv[1], O_RDONLY);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) {
    fputs("cannot open the reply\n", stderr);
    return 1;
  }
  const size_t size = (size_t)st.st_size;
  char* body = mmap(NULL, size + 1, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
  if (body == MAP_FAILED) {
    fputs("cannot read the reply\n", stderr);
    return 1;
  }
  close(fd);
  madvise(body, size, MADV_SEQUENTIAL);
  if (size % 4096 == 0) {
    fputs("the reply must not fill its last page\n", stderr);
    return 1;
  }
  body[size] = '\0'; /* in the last page's tail, a private copy */

  size_t count = 0;
  size_t room = 1024;
  struct Field* fields = malloc(room * kFields * sizeof *fields);
  size_t widths[kColumns];
  for (int c = 0; c < kColumns; ++c) {
    widths[c] = Width(kHeader[c], strlen(kHeader[c]));
  }
  size_t key_lengths[kFields];
  for (int f = 0; f < kFields; ++f) {
    key_lengths[f] = strlen(kKeys[f]);
  }
  const char* p = strstr(body, "\"data\":[");
  for (p = p == NULL ? NULL : strchr(p, '{'); p != NULL && *p == '{';) {
    if (count == room) {
      room *= 2;
      fields = realloc(fields, room * kFields * sizeof *fields);
    }
    struct Field* record = fields + count * kFields;
    memset(record, 0, kFields * sizeof *record);
    /* Members "key":"value" up to the closing brace. */
    while (*p != '}') {
      const char* key = p + 2;
      const char* key_end = strchr(key, '"');
      const char* value = key_end + 3;
      const char* end = value;
      while (*end != '"') {
        end += *end == '\\' ? 2 : 1;
      }
      const size_t key_length = (size_t)(key_end - key);
      for (int f = 0; f < kFields; ++f) {
        if (key_length == key_lengths[f] &&
            memcmp(key, kKeys[f], key_length) == 0) {
          record[f].start = (unsigned)(value - body);
          record[f].length = (unsigned)(end - value);
        }
      }
      p = end + 1;
    }
    for (int c = 0; c < kColumns; ++c) {
      size_t w = Width(body + record[c].start, record[c].length);
      if (c == kColumns - 1) {
        w += 1 + Width(body + record[c + 1].start, record[c + 1].length);
      }
      widths[c] = w > widths[c] ? w : widths[c];
    }
    ++count;
    p = p[1] == ',' ? p + 2 : NULL;
  }

  static char out_buffer[1 << 16];
  setvbuf(stdout, out_buffer, _IOFBF, sizeof out_buffer);
  size_t line_room = 2;
  for (int c = 0; c < kColumns; ++c) {
    line_room += widths[c] * 4 + 4;
  }
  char* line = malloc(line_room);
  Border(widths);
  char* out = line;
  *out++ = '|';
  for (int c = 0; c < kColumns; ++c) {
    const size_t length = strlen(kHeader[c]);
    out =
        Cell(out, kHeader[c], length, Width(kHeader[c], length), widths[c], 1);
  }
  *out++ = '\n';
  fwrite(line, 1, (size_t)(out - line), stdout);
  Border(widths);
  for (size_t r = 0; r < count; ++r) {
    const struct Field* record = fields + r * kFields;
    out = line;
    *out++ = '|';
    for (int c = 0; c < kColumns - 1; ++c) {
      const char* text = body + record[c].start;
      out = Cell(out, text, record[c].length, Width(text, record[c].length),
                 widths[c], 0);
    }
    /* The seventh cell joins the date and the time. */
    char joined[256];
    size_t length = 0;
    if (record[6].length + record[7].length < sizeof joined) {
      memcpy(joined, body + record[6].start, record[6].length);
      joined[record[6].length] = ' ';
      memcpy(joined + record[6].length + 1, body + record[7].start,
             record[7].length);
      length = record[6].length + 1 + record[7].length;
    }
    out = Cell(out, joined, length, Width(joined, length), widths[kColumns - 1],
               0);
    *out++ = '\n';
    fwrite(line, 1, (size_t)(out - line), stdout);
  }
  Border(widths);
  fputs(
      "备注：\n1. 单位：人民币/100外币。\n"
      "2. 本牌价展示的汇率仅供参考，成交价以各地分行实际交易汇率为准。\n",
      stdout);
  free(line);
  free(fields);
  munmap(body, size + 1);
  return 0;
}
