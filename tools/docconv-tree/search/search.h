// docconv-tree --search WORDS TARGET_DIR: the documents whose readable
// text holds every one of the words, from the search index of the record
// at the top of TARGET_DIR and of every record below it (search/index.h),
// best first by FTS5's bm25, each as one line: its path below TARGET_DIR,
// its title (the record's, else its text's first line) and its words in
// their place, marked [so], tab-separated. Only the records are read.
#ifndef DOCCONV_TOOLS_DOCCONV_TREE_SEARCH_SEARCH_H
#define DOCCONV_TOOLS_DOCCONV_TREE_SEARCH_SEARCH_H

#include <string>

namespace tree {

// The words as an FTS5 query: each a string of its own, so that none is
// read as FTS5's syntax (AND, NEAR, a '-' or a '*'), all of them wanted.
// Words are what blanks part; empty where there are none.
std::string SearchQuery(const std::string& words);
// Prints at most limit hits: the exit status, 0 where it found any, 1
// where none, 2 where it cannot search (no record, one that cannot be
// read, no index at all, words that are none), said on standard error.
int Search(const std::string& top, const std::string& words, long limit);

}  // namespace tree

#endif
