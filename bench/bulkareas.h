/* What the two bulk move benchmarks share: the areas SOURCE and TARGET kept aside as mkbbs
 * wrote them and put back before each round, and the loop a program without windows would
 * run to move a set (copy, then delete the source). */
#ifndef BENCH_BULKAREAS_H
#define BENCH_BULKAREAS_H

#include "arealist/arealist.h"
#include "msgbase/readwrite.h"
#include "msglist/msglist.h"

#include <filesystem>
#include <string>
#include <vector>

namespace bulkbench {

inline const char *const kAreas[] = {"SOURCE", "TARGET"};
inline const char *const kExts[] = {".DATA", ".INDEX", ".TEXT", ".LMR"};

/* The message base files of an area of the BBS in bbsDir. */
inline std::string Stem(const std::string &bbsDir, const char *area)
{
    return bbsDir + "/Message_Bases/" + area;
}

/* Copies both areas' files to root/pristine. */
inline void KeepPristine(const std::string &root, const std::string &bbsDir)
{
    std::filesystem::create_directory(root + "/pristine");
    for (const char *area : kAreas)
        for (const char *ext : kExts)
            if (std::filesystem::exists(Stem(bbsDir, area) + ext))
                std::filesystem::copy_file(Stem(bbsDir, area) + ext,
                                           root + "/pristine/" + area + ext);
}

/* Puts both areas back as KeepPristine found them. */
inline void PutPristineBack(const std::string &root, const std::string &bbsDir)
{
    for (const char *area : kAreas)
        for (const char *ext : kExts)
            if (std::filesystem::exists(root + "/pristine/" + area + ext))
                std::filesystem::copy_file(root + "/pristine/" + area + ext,
                                           Stem(bbsDir, area) + ext,
                                           std::filesystem::copy_options::overwrite_existing);
}

/* Moves the set from source to target the way a program without windows would. */
inline bool BareLoop(PUSERRECORD source, PUSERRECORD target, const std::vector<PMSGRECORD> &set)
{
    CHAR szSource[MSG_CCHMAXPATH], szTarget[MSG_CCHMAXPATH];
    MakeFullPath(szSource, source->areadef.Path, source->areadef.Name);
    MakeFullPath(szTarget, target->areadef.Path, target->areadef.Name);
    bool ok = true;
    for (PMSGRECORD r : set) {
        if (r->xmsg.xflags & XF_DELETED) {
            ok &= CopyMessage(szSource, szTarget, r->num, r->xidx, nullptr) == 1;
        } else if (CopyMessage(szSource, szTarget, r->num, r->xidx, nullptr) == 1) {
            ok &= DeleteMessage(szSource, r->num, r->xidx) == DLM_DELETED;
        } else {
            ok = false;
        }
    }
    return ok;
}

} // namespace bulkbench

#endif
