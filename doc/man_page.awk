# Makes a manual page from its template, so that the page and the README
# cannot drift apart. In the template:
#   @VERSION@, @DATE@, @DOCDIR@  become the given values;
#   @TABLE <heading> <n>@        (a line of its own) becomes the README table
#                                whose first heading is that word, one tagged
#                                paragraph per row: the first n cells make the
#                                tag, the other cells the text;
#   @LIST <heading>@             becomes the bullet list that follows that
#                                table in the README;
#   @FILE <path>@                becomes the lines of that file of the source
#                                tree, as they stand (for use inside .nf).
#
#   awk -v root=SOURCE_DIR -v version=V -v date=D -v docdir=DIR \
#       -f man_page.awk TEMPLATE >PAGE

# Markdown of one cell as roff: code spans bold, a backslash and the dashes
# inside code (options) escaped, and no control character at the start.
function roff(text,    out, code) {
  gsub(/\\/, "\\e", text)
  out = ""
  while (match(text, /`[^`]*`/)) {
    code = substr(text, RSTART + 1, RLENGTH - 2)
    gsub(/-/, "\\-", code)
    out = out substr(text, 1, RSTART - 1) "\\fB" code "\\fR"
    text = substr(text, RSTART + RLENGTH)
  }
  out = out text
  if (out ~ /^[.']/) out = "\\&" out
  return out
}

function trim(text) {
  sub(/^[ \t]+/, "", text)
  sub(/[ \t]+$/, "", text)
  return text
}

function fail(text) {
  print text > "/dev/stderr"
  exit 1
}

function isHeading(line, heading) {
  return line ~ /^\|/ && trim(substr(line, 2, index(substr(line, 2), "|") - 1)) == heading
}

# Reads the README up to the heading row of the table, or fails.
function findTable(heading,    line) {
  while ((getline line < readme) > 0) {
    if (isHeading(line, heading)) return
  }
  close(readme)
  fail(readme ": no table whose first heading is " heading)
}

function table(heading, tagCells,    line, n, cells, i, tag, body, cell) {
  findTable(heading)
  while ((getline line < readme) > 0) {
    if (line !~ /^\|/) break
    if (line ~ /^\|[-|: ]+\|$/) continue
    sub(/^\|/, "", line)
    sub(/\|[ \t]*$/, "", line)
    n = split(line, cells, "|")
    tag = ""
    body = ""
    for (i = 1; i <= n; i++) {
      cell = roff(trim(cells[i]))
      if (i <= tagCells) tag = tag (tag == "" ? "" : " ") cell
      else body = body (body == "" ? "" : ": ") cell
    }
    print ".TP"
    print tag
    print body
  }
  close(readme)
}

function list(heading,    line, item, started) {
  findTable(heading)
  while ((getline line < readme) > 0 && line ~ /^\|/) {}
  item = ""
  started = 0
  do {
    if (line ~ /^- /) {
      if (item != "") printItem(item)
      item = substr(line, 3)
      started = 1
    } else if (started && line ~ /^  +[^ ]/) {
      item = item " " trim(line)
    } else if (started || line !~ /^[ \t]*$/) {
      break
    }
  } while ((getline line < readme) > 0)
  if (item == "") fail(readme ": no bullet list after the table " heading)
  printItem(item)
  close(readme)
}

function printItem(item) {
  print ".IP \\(bu 3"
  print roff(item)
}

function source(path,    line, file, status) {
  file = root "/" path
  while ((status = getline line < file) > 0) {
    gsub(/\\/, "\\e", line)
    if (line ~ /^[.']/) line = "\\&" line
    print line
  }
  if (status < 0) fail(file ": cannot be read")
  close(file)
}

BEGIN { readme = root "/README.md" }

/^@TABLE [^ ]+ [0-9]+@$/ {
  split(substr($0, 2, length($0) - 2), words, " ")
  table(words[2], words[3] + 0)
  next
}

/^@LIST [^ ]+@$/ {
  list(substr($0, 7, length($0) - 7))
  next
}

/^@FILE [^ ]+@$/ {
  source(substr($0, 7, length($0) - 7))
  next
}

{
  gsub(/@VERSION@/, version)
  gsub(/@DATE@/, date)
  gsub(/@DOCDIR@/, docdir)
  print
}
