// DOS names for the names of a directory that has long ones. The program
// knows only 8.3 names (the table holds 12 characters, masks match 8.3
// fields), so every other name is listed under a short alias, as later DOS
// systems did: up to six characters of its base, "~", a number, and up to
// three characters of its last extension ("ANSILO~1.ANS").
//
// An alias depends only on the set of names in the directory, never on the
// order the directory lists them in: the long names that share a base and
// extension are numbered 1, 2, ... in the byte order of their real names,
// skipping any alias already taken (by a real 8.3 name or by an earlier alias,
// letters compared without regard to case). So an alias stays the same while
// the directory does not change, and a name is found again behind its alias
// by working the aliases out once more.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qv {

// Already a DOS name: 1-8 characters, then optionally a dot and 1-3 more, each
// a character DOS allows in names (letters of either case, digits and
// ! # $ % & ' ( ) - @ ^ _ ` { } ~). Such a name is listed as it is.
bool IsDosName(std::string_view name);

// The DOS name of each of names (all the names of one directory), in the same
// order: the name itself when it is a DOS name, else its alias; empty for a
// name no number is left for.
std::vector<std::string> DosNames(const std::vector<std::string>& names);

}  // namespace qv
