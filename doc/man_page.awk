# Makes a manual page from its template, so that the page says what the
# README says. In the template:
#   @VERSION@, @DATE@, @DOCDIR@  become the given values;
#   @TABLE <heading> <n>@        (a line of its own) becomes the README table
#                                whose first heading is that word, one tagged
#                                paragraph per row: the first n cells make the
#                                tag, the other cells the text;
#   @LIST <heading>@             becomes the bullet list that follows that
#                                table in the README;
#   @SECTION <title>@            becomes the text of the README section of
#                                that title (paragraphs, bullet lists, tables
#                                tagged by their first cell, code blocks);
#   @FILE <path>@                becomes the lines of that file of the source
#                                tree, as they stand (for use inside .nf).
#
#   awk -v root=SOURCE_DIR -v version=V -v date=D -v docdir=DIR \
#       -f man_page.awk TEMPLATE >PAGE

function fail(text) {
  print text > "/dev/stderr"
  exit 1
}

function trim(text) {
  sub(/^[ \t]+/, "", text)
  sub(/[ \t]+$/, "", text)
  return text
}

# Plain text as roff: a backslash is written \e.
function plain(text) {
  gsub(/\\/, "\\e", text)
  return text
}

# Markdown of one line of text as roff: code spans (delimited by runs of
# backticks of one length) bold with their dashes escaped (options), and no
# control character at the start.
function roff(text,    out, i, n, fence, rest, j, code) {
  out = ""
  while ((i = index(text, "`")) > 0) {
    n = 0
    while (substr(text, i + n, 1) == "`") n++
    fence = substr(text, i, n)
    rest = substr(text, i + n)
    j = index(rest, fence)
    if (j == 0) break
    code = substr(rest, 1, j - 1)
    if (n > 1) code = trim(code)
    code = plain(code)
    gsub(/-/, "\\-", code)
    out = out plain(substr(text, 1, i - 1)) "\\fB" code "\\fR"
    text = substr(rest, j + n)
  }
  out = out plain(text)
  if (out ~ /^[.']/) out = "\\&" out
  return out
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

# One row of a table as a tagged paragraph.
function printRow(line, tagCells,    n, cells, i, tag, body, cell) {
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

function isRule(line) {
  return line ~ /^\|[-|: ]+\|[ \t]*$/
}

function table(heading, tagCells,    line) {
  findTable(heading)
  while ((getline line < readme) > 0 && line ~ /^\|/) {
    if (!isRule(line)) printRow(line, tagCells)
  }
  close(readme)
}

function printItem(item) {
  print ".IP \\(bu 3"
  print roff(item)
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

# Ends the block that is open: "para", "item", "code" or "table".
function endBlock() {
  if (block == "para") {
    print ".PP"
    print roff(text)
  } else if (block == "item") {
    printItem(text)
  } else if (block == "code") {
    print ".fi"
    print ".RE"
  }
  block = ""
  text = ""
}

function section(title,    line, level, found, rows) {
  found = 0
  while ((getline line < readme) > 0) {
    if (line ~ /^#+ / && trim(substr(line, index(line, " "))) == title) {
      level = index(line, " ") - 1
      found = 1
      break
    }
  }
  if (!found) {
    close(readme)
    fail(readme ": no section " title)
  }
  block = ""
  text = ""
  while ((getline line < readme) > 0) {
    if (line ~ /^#+ / && index(line, " ") - 1 <= level) break
    # An empty line inside a code block is kept once a code line follows
    # it; the ones that end the block are not.
    if (block == "code" && (line ~ /^    / || line ~ /^[ \t]*$/)) {
      if (line ~ /^[ \t]*$/) {
        blanks++
        continue
      }
      for (; blanks > 0; blanks--) print ""
      print roff_code(substr(line, 5))
      continue
    }
    blanks = 0
    if (line ~ /^[ \t]*$/) {
      endBlock()
    } else if (line ~ /^#+ /) {
      endBlock()
      print ".SS " plain(trim(substr(line, index(line, " "))))
    } else if (line ~ /^\|/) {
      if (block != "table") {
        endBlock()
        block = "table"
        rows = 0
      }
      if (!isRule(line) && rows++ > 0) printRow(line, 1)
    } else if (line ~ /^    / && block == "") {
      block = "code"
      print ".PP"
      print ".RS"
      print ".nf"
      print roff_code(substr(line, 5))
    } else if (line ~ /^- /) {
      endBlock()
      block = "item"
      text = substr(line, 3)
    } else if (block == "item" || block == "para") {
      text = text " " trim(line)
    } else {
      endBlock()
      block = "para"
      text = trim(line)
    }
  }
  endBlock()
  close(readme)
}

# A line of a code block or a file, kept as it stands.
function roff_code(line) {
  line = plain(line)
  if (line ~ /^[.']/) line = "\\&" line
  return line
}

function source(path,    line, file, status) {
  file = root "/" path
  while ((status = getline line < file) > 0) print roff_code(line)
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

/^@SECTION .+@$/ {
  section(substr($0, 10, length($0) - 10))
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
