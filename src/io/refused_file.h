// A file inside a message area may be named by any account that can write
// there. The file layer opens such a file only when it is a regular file
// reached without a symbolic link in its last component, checked on the open
// file itself; anything else it refuses and leaves alone (a stream then has
// Status StreamNotRegularFile). What was refused is kept here for the report.
#pragma once

#include <string>

namespace qf {

// The name, as the open was given it, of the file that the last refused open
// inside an area named since ForgetRefusedFile; "" when none was refused.
const std::string& LastRefusedFile();
// Forgets the name and frees what it took.
void ForgetRefusedFile();

// The file layer's part: an open inside an area refused the file.
void NoteRefusedFile(const std::string& name);

}  // namespace qf
