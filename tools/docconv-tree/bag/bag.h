// A bag (RFC 8493), made by --bag: TARGET_DIR is the bag's top, the run's
// targets its payload in data/, and beside it the record of conversions
// (a tag file, so at the top, never in the payload) and the tag files:
//   bagit.txt                  the declaration: BagIt 1.0, UTF-8
//   bag-info.txt               Bagging-Date, Bag-Software-Agent, Payload-Oxum,
//                              and the fields of --source-organization,
//                              --contact-name, --external-identifier
//   manifest-sha256.txt        every payload file's SHA-256 and SHA-512,
//   manifest-sha512.txt        from the record (computed as each was written)
//   docconv-source-manifest-sha256.txt
//                              every document's SHA-256, by its path below
//                              SOURCE_DIR: the fixity of what was converted
//   tagmanifest-sha256.txt     every other tag file's checksums: the record
//   tagmanifest-sha512.txt     and the finding aid (index.html) included
// At the end of each run into it, the tag files are written again from the
// record, each a temporary renamed into place: no payload file is read for
// them, so a run again changes the lines of what it converted only, and a
// target edited since keeps the line of its conversion, which then
// disagrees with it (as --verify says).
#ifndef DOCCONV_TOOLS_DOCCONV_TREE_BAG_BAG_H
#define DOCCONV_TOOLS_DOCCONV_TREE_BAG_BAG_H

#include <stddef.h>

#include <functional>
#include <string>

#include "tools/docconv-tree/options.h"
#include "tools/docconv-tree/plan.h"

namespace tree {

class Temporaries;

// The payload folder, and the prefix of its files' paths in the record.
inline constexpr char BagPayload[] = "data";
inline constexpr char BagPayloadPrefix[] = "data/";
inline constexpr char BagDeclaration[] = "bagit.txt";
inline constexpr char BagSourceManifest[] = "docconv-source-manifest-sha256.txt";
inline constexpr char BagTagManifest256[] = "tagmanifest-sha256.txt";
inline constexpr char BagTagManifest512[] = "tagmanifest-sha512.txt";

// Whether a name at a bag's top is one of the tag files docconv-tree
// writes there.
bool IsBagTagFile(const std::string& name);
// Whether the folder is a bag that docconv-tree made: its declaration and
// its source manifest at the top, and a record there whose targets all lie
// in data/ (where it holds any).
bool IsOwnBag(const std::string& top);

// For a run with --bag, once the roots are resolved: TARGET_DIR becomes
// the bag (plan.bag) and data/ below it the target folder; refused with
// exit 2 where there is no tree to bag (one document, a stream) or where
// TARGET_DIR holds targets converted without --bag.
void PlanBag(const Options& o, Plan& plan);
// For a run without --bag: a bag made by --bag is refused as TARGET_DIR,
// since its manifests would no longer tell its payload.
void RefuseBagWithoutOption(const Options& o, const Plan& plan);
// Writes the bag's tag files from the record at its top, which the run has
// closed, after anything else written at the top (the finding aid): false
// with why.
bool FinishBag(const Options& o, const std::string& top, Temporaries& temporaries,
               std::string* why);
// For --verify of a bag: every tag file that tagmanifest-sha256.txt lists
// (and the tag manifest itself, which must be there) compared with it,
// each that differs or is missing handed to tell with its name; how many
// were checked.
size_t CheckTagFiles(const std::string& top,
                     const std::function<void(const std::string& name, bool missing)>& tell);

}  // namespace tree

#endif
