/*
 * Turns a recognised sheet into its answer string, its status bits and the image files cut from
 * its subjective regions. SaveCutImages and ReadAnswersForReview walk the template page by page,
 * find a region's items in the result by GetFirstItemNo plus an offset, and store the decoded
 * answers on the template's own regions. SheetCutter writes the cuts during such a walk, and its
 * RelateCuts has to follow the walk because it names files after score answers. EncodeSheetCuts
 * can prepare the image bytes beforehand, keyed by region pointer, so both steps need the same
 * template object. StatusColumns and StatusText then turn the status bits into columns and one
 * label.
 */
#include "ui/scan/SheetCutting.h"

#include <algorithm>
#include <filesystem>
#include <set>

#include "afx/module.h"
#include "afx/stringtable.h"
#include "element/IdenParms.h"
#include "element/Lump.h"
#include "element/Template.h"
#include "logic/LogicGlobalPtr.h"
#include "ui/scan/SheetIdentification.h"
#include "ui/shell/services/FileUtils.h"
#include "ui/shell/services/ImageFileUtils.h"
#include "ui/template/MarkDecoding.h"

// Copies the two settings out of the global parameters, so a caller can hold on to one pair for a
// whole run.
ImageOutputSettings CurrentImageOutputSettings() {
    const CIdenParms& parms = *CLogicGlobalPtr().GetGlobalPtr();
    ImageOutputSettings s;
    s.format = parms.image_save_as_format;
    s.compression = parms.image_compression_ratio;
    return s;
}

// The first page alone decides the output format for the sheet; the names of further pages are not
// looked at.
ImageOutputSettings ImageOutputForPages(const CString& pageList, const ImageOutputSettings& fallback) {
    const std::vector<CString> pages = SplitPageList(pageList);
    if (pages.empty())
        return fallback;
    const CString& first = pages[0];
    const int dot = first.ReverseFind('.');
    const int slash = std::max(first.ReverseFind('/'), first.ReverseFind('\\'));
    // A dot before the last slash belongs to a directory: in "/scan.v2/page1" the dot is at 5 and
    // the slash at 8, so the name has no extension and the fallback is used.
    if (dot < 0 || dot < slash)
        return fallback;
    CString ext = first.Mid(dot);
    ext.MakeLower();
    ImageOutputSettings s = fallback;
    if (ext == ".jpg" || ext == ".jpeg") {
        s.format = "jpg";
        s.compression = 2;
    } else if (ext == ".tif" || ext == ".tiff") {
        // TIFF pages give PNG cuts. Extensions not listed here keep both fallback settings.
        s.format = "png";
        s.compression = -1;
    }
    return s;
}

namespace {

namespace fs = std::filesystem;

// Items or options outside the result's lists read as unfilled, so a template larger than the
// result does not run past the vectors.
float Fill(const CSheetResult* r, int item, int option) {
    if (item < 0 || item >= static_cast<int>(r->fillValues.size()))
        return 0.0f;
    const auto& v = r->fillValues[item];
    return option >= 0 && option < static_cast<int>(v.size()) ? v[option] : 0.0f;
}

// Zero for an unknown item makes the option loop in ChainFills add nothing.
int Options(const CSheetResult* r, int item) {
    return item >= 0 && item < static_cast<int>(r->optionCounts.size()) ? r->optionCounts[item] : 0;
}

// The continuations of a region in chain order (a broken chain that loops
// back is cut short).
std::vector<CLump*> ChainAfter(CLump* region) {
    std::vector<CLump*> chain;
    // The test against region catches a loop back to the start; the limit of 1000 ends a loop that
    // closes further down the chain.
    for (CLump* next = region->GetNextLump(); next && next != region && chain.size() < 1000;
         next = next->GetNextLump())
        chain.push_back(next);
    return chain;
}

// Marks in the bits (labels may be longer than one character).
int MarkedCount(const CString& bits) {
    int n = 0;
    for (int i = 0; i < bits.GetLength(); ++i)
        n += bits[i] == '1' ? 1 : 0;
    return n;
}

// Fill values of item i over the region and its continuations.
std::vector<float> ChainFills(const CSheetResult* r, CLump* region, int i) {
    // Item i of the region is matched with item i of each continuation, region first. With 4
    // options here and 3 in a continuation the list has 7 values, and index 4 is the
    // continuation's first option.
    std::vector<float> values;
    auto add = [&](CLump* lump) {
        const int item = lump->GetFirstItemNo() + i;
        for (int o = 0; o < Options(r, item); ++o)
            values.push_back(Fill(r, item, o));
    };
    add(region);
    for (CLump* next : ChainAfter(region))
        add(next);
    return values;
}

// The maximum starts at zero, so an empty list gives 0 instead of needing a special case.
float MaxFill(const std::vector<float>& values) {
    float max = 0.0f;
    for (float v : values)
        max = std::max(max, v);
    return max;
}

// Gives one character per value, in the same order, for decoding against labels. A value equal to
// the threshold is not a mark: 0.5, 0.6 and 0.2 over 0.5 give "010".
CString BitsOver(const std::vector<float>& values, double threshold) {
    CString bits;
    for (float v : values)
        bits += v > threshold ? '1' : '0';
    return bits;
}

CString DigitsText(const CSheetResult* r, int item) {
    CString text;
    if (item < 0 || item >= static_cast<int>(r->digitValues.size()))
        return "-1";
    // Digits are written one after another, so 1, 0 and 7 give "107". A negative digit brings a
    // minus sign into the text, which FigureText looks for, as it does for the "-1" above.
    for (int d : r->digitValues[item])
        text.AppendFormat("%d", d);
    return text;
}

// The figure-eight value of one item with the repeat and limit checks.
// False when the sheet is borderline on its account.
bool FigureText(CString& text, CLump* region, std::set<int>& seen) {
    // A minus sign anywhere marks an unread figure. It leaves before the insertion below, so two
    // unread figures do not count as a repeat.
    if (text.Find('-') >= 0)
        return false;
    // With both limits at zero neither the range nor the repeat is checked, and the value is not
    // remembered in seen.
    if (region->GetUpperLimitValue() == 0 && region->GetLowerLimitValue() == 0)
        return true;
    bool ok = true;
    const int v = atoi(text);
    // The set is the caller's and spans the sheet, so the same figure in two score regions is a
    // repeat too. The first occurrence keeps its text; the later one becomes "-1".
    if (!seen.insert(v).second) {
        ok = false;
        text = "-1";
    }
    // Both limits are inclusive. This tests the number parsed earlier, not the text, which may be
    // "-1" by now.
    if (v < region->GetLowerLimitValue() || v > region->GetUpperLimitValue()) {
        ok = false;
        text = "-1";
    }
    return ok;
}

// Page and index count from zero. The result is null for a position outside the template and for
// an element that is not a CLump, so callers have to test it.
CLump* RegionAt(CTemplate* tmpl, int page, int index) {
    if (page < 0 || page >= tmpl->size())
        return nullptr;
    CElement* p = tmpl->item(page);
    if (!p || index < 0 || index >= p->size())
        return nullptr;
    return dynamic_cast<CLump*>(p->item(index));
}

// Uses the same conditions as the cutting branch of SaveCutImages, so a sheet with nothing to cut
// is not refused for lack of a usable folder.
bool HasCuts(CTemplate* tmpl) {
    for (int p = 0; p < tmpl->size(); ++p)
        for (int r = 0; tmpl->item(p) && r < tmpl->item(p)->size(); ++r) {
            auto* region = dynamic_cast<CLump*>(tmpl->item(p)->item(r));
            if (region && region->GetType() == kLumpSubjective && region->GetIsPuzzled() != 1)
                return true;
        }
    return false;
}

// The returned cv::Mat shares its pixels with the result, so it must not be written to. An unknown
// item gives an empty image.
cv::Mat ItemImage(const CSheetResult* result, int item) {
    return item >= 0 && item < static_cast<int>(result->itemImages.size()) ? result->itemImages[item] : cv::Mat();
}

// The image of a plain subjective region: its item's, with the items of the
// regions chained after it joined on.
cv::Mat RegionImage(CLump* region, const CSheetResult* result) {
    cv::Mat image = ItemImage(result, region->GetFirstItemNo());
    // Each continuation is joined along the direction its own GetArrayAspect calls for, so one
    // chain can mix both directions.
    for (CLump* next : ChainAfter(region))
        image = ConcatImages(image, ItemImage(result, next->GetFirstItemNo()), next->GetArrayAspect() == 1 ? 0 : 1);
    return image;
}

// Writes the cut files of one sheet into its folder and remembers the cuts
// named after their image number, which a related score may rename.
class SheetCutter {
public:
    SheetCutter(CString folder, std::vector<CString> pages, const ImageOutputSettings& output,
                const EncodedCuts* encoded = nullptr)
        : m_folder(std::move(folder)), m_pages(std::move(pages)), m_output(output),
          m_encoded(encoded && encoded->output.format == output.format &&
                            encoded->output.compression == output.compression
                        ? encoded
                        : nullptr) {}

    // One subjective region standing on page `pageIndex`; false when its cut
    // could not be written.
    bool Cut(CLump* region, int pageIndex, const CSheetResult* result,
             const std::vector<ElectiveChoice>& electives) {
        // The file is named after the region's image number, such as "12.png"; two regions with
        // the same number on one sheet would write to the same path.
        CString name;
        name.Format("%d.%s", region->GetImageNumber(), m_output.format.GetString());
        const CString path = JoinPath(m_folder, name);
        if (region->GetIsSaveAsRGB() == 1) {
            // Colour cuts keep the scanned pixels: straight from the page file.
            if (pageIndex < 0 || pageIndex >= static_cast<int>(m_pages.size()))
                return false;
            // The rectangle is applied directly to the page file, so the page list must be in
            // template page order. Colour cuts are not entered in m_named, which keeps RelateCuts
            // from renaming them.
            const CRect rect = region->GetCoordinate();
            return SaveImageRegion(m_pages[pageIndex], path, rect.left, rect.top, rect.right, rect.bottom);
        }
        // Prepared bytes are used for ordinary cuts only, since the name of an elective cut
        // depends on the choice made on the sheet. A region missing from the map falls through to
        // the normal path.
        if (m_encoded && !region->GetIsSelectItem())
            if (const auto it = m_encoded->files.find(region); it != m_encoded->files.end()) {
                region->SetCurImageName(path);
                if (write_image_bytes(path, it->second) != 0)
                    return false;
                // Entered only after a successful write, so RelateCuts works on files that were
                // written.
                m_named.emplace_back(region, path);
                return true;
            }
        cv::Mat image = RegionImage(region, result);
        if (image.empty())
            return false;
        // A result of 0 means that no choice matched and nothing was written, which is no failure.
        // Only -1, a failed save, makes this false.
        if (region->GetIsSelectItem())
            return SaveSelectItemCut(region->GetAnswerNo(), region->GetImageNumber(), electives,
                                     region->GetSelectItemNos(), m_folder, image, m_output) >= 0;
        region->SetCurImageName(path);
        if (save_image_file(path, image, m_output.compression) != 0)
            return false;
        m_named.emplace_back(region, path);
        return true;
    }

    // Renames (or, for an unread score, deletes) the cuts related to a
    // figure-eight score region. Returns the status bits to raise.
    int RelateCuts(CTemplate* tmpl) {
        int bits = 0;
        for (const auto& [region, path] : m_named) {
            if (region->GetIsRelation() != 1)
                continue;
            CLump* score = RegionAt(tmpl, region->GetRelationPageNo(), region->GetRelationLumpNo());
            if (!score || score->GetType() != kLumpScoreDigits)
                continue;
            // Reads the answer the template region holds at this moment, so the score regions must
            // have been given their answers before this runs.
            const CString answer = score->GetAnswer(0);
            std::error_code ec;
            // A minus sign marks a score that was not read; its cut is deleted and no status bit
            // is raised for it here.
            if (answer.Find('-') >= 0) {
                fs::remove(fs::path(path.str()), ec);
                continue;
            }
            CString name;
            // The number goes through atoi, so leading zeros vanish: an answer of "07" gives
            // "7_s.png" when the format is png.
            name.Format("%d_s.%s", atoi(answer), m_output.format.GetString());
            const CString target = JoinPath(m_folder, name);
            // With an error code in place of an exception, one failed rename raises a status bit
            // and the remaining cuts are still handled.
            fs::rename(fs::path(path.str()), fs::path(target.str()), ec);
            if (ec)
                bits |= kStatusMult;
            else
                region->SetCurImageName(target);
        }
        return bits;
    }

private:
    CString m_folder;
    std::vector<CString> m_pages;
    ImageOutputSettings m_output;
    // Not owned, and null unless format and compression equal this run's output; otherwise the
    // prepared bytes would not fit the file name or the setting.
    const EncodedCuts* m_encoded;
    // Regions with the paths their cuts were written to, in cutting order. The pointers belong to
    // the template, which must outlive the cutter.
    std::vector<std::pair<CLump*, CString>> m_named;
};

// Deletes the cut images of an absent sheet. The page copies ("pic_...")
// that a recovering run files into the same folder stay, and the folder
// goes only when nothing else is left in it.
void RemoveSheetCuts(const CString& folder) {
    std::error_code ec;
    const fs::path top(folder.str());
    // symlink_status does not follow links, so a folder that is itself a symbolic link is left
    // alone, as is a missing one.
    if (!fs::is_directory(fs::symlink_status(top, ec)))
        return;
    // Names are collected before anything is deleted, because changing a directory during
    // iteration leaves it open which entries the iterator still reports.
    std::vector<fs::path> doomed;
    for (const auto& entry : fs::directory_iterator(top, ec))
        if (entry.path().filename().string().rfind("pic_", 0) != 0)
            doomed.push_back(entry.path());
    for (const fs::path& p : doomed) {
        // Only real directories are deleted with their contents. A link to a directory is removed
        // as a link and its target stays.
        if (fs::is_directory(fs::symlink_status(p, ec)))
            DeleteFolder(CString(p.string()));
        else
            fs::remove(p, ec);
    }
    if (fs::is_empty(top, ec))
        fs::remove(top, ec);
}

}  // namespace

CString SheetCutFolder(const CString& cutRoot, const CString& centre, CString admission) {
    // The trimmed number names the folder, so " 1024 " and "1024" lead to the same place.
    admission.Trim();
    // An empty return means that no folder may be touched. Callers must test for it before they
    // write or delete, since both pieces become path components.
    if (cutRoot.IsEmpty() || !IsSafePathComponent(centre) || !IsSafePathComponent(admission))
        return CString();
    return JoinPath(JoinPath(cutRoot, centre), admission);
}

int SaveSelectItemCut(int answerNo, int imageNumber, const std::vector<ElectiveChoice>& electives,
                      std::vector<int> selectItemNos, CString cutFolder, const cv::Mat& image,
                      const ImageOutputSettings& output) {
    int ci = 0;
    const int chosen = FindElectiveChoice(electives, answerNo, selectItemNos, ci);
    // A return of 0 tells the caller that the sheet did not choose this question, so there is no
    // file to write.
    if (chosen == 0 || ci < 0 || ci >= static_cast<int>(electives.size()))
        return 0;
    const ElectiveChoice& choice = electives[ci];
    // With several selectable questions the position of the chosen one shifts the number: image
    // number 12 and the third choice give 12 + 2 = 14. The shift is capped by the size of
    // itemNumbers.
    int n = imageNumber;
    if (selectItemNos.size() > 1)
        n += std::min(chosen - 1, static_cast<int>(choice.itemNumbers.size()));
    // An invalid choice gets the suffix "t" unless selective_flag is set; the others get "s".
    const bool corrected = choice.valid == 0 && !CLogicGlobalPtr().GetGlobalPtr()->selective_flag;
    CString name;
    name.Format("%d_%c.%s", n, corrected ? 't' : 's', output.format.GetString());
    return save_image_file(JoinPath(cutFolder, name), image, output.compression) == 0 ? 1 : -1;
}

// Does the costly encoding without touching the cut folder or the regions' stored names. The map's
// keys are region pointers, so it is of use only with this very template object.
EncodedCuts EncodeSheetCuts(const CSheetResult* result, CTemplate* tmpl, int virtualCut,
                            const ImageOutputSettings& output) {
    EncodedCuts encoded;
    encoded.output = output;
    // A virtual cut writes no files, so there is nothing to prepare.
    if (!result || !tmpl || virtualCut == 1)
        return encoded;
    // The regions SaveCutImages cuts from the item images, in its order.
    for (int p = 0; p < tmpl->size(); ++p) {
        CElement* page = tmpl->item(p);
        for (int r = 0; page && r < page->size(); ++r) {
            auto* region = dynamic_cast<CLump*>(page->item(r));
            if (!region || region->GetType() != kLumpSubjective || region->GetIsPuzzled() == 1 ||
                region->GetIsSaveAsRGB() == 1 || region->GetIsSelectItem())
                continue;
            std::vector<uchar> bytes;
            // One that fails here is cut and reported the usual way.
            if (encode_image_file("." + output.format.str(), RegionImage(region, result), output.compression,
                                  bytes) == 0)
                encoded.files.emplace(region, std::move(bytes));
        }
    }
    return encoded;
}

int SaveCutImages(CString* stuResult, int* status, CSheetResult* result, CTemplate* tmpl, CString admission,
                  CString cutRoot, std::vector<ElectiveChoice>& electives, CString pageList, int virtualCut,
                  const ImageOutputSettings& output, const CString& centre, const EncodedCuts* encoded) {
    // Neither output is touched on this return, so the caller must not read a result string after
    // it.
    if (!stuResult || !status || !result || !tmpl)
        return 0;
    const CIdenParms& parms = *CLogicGlobalPtr().GetGlobalPtr();
    const bool cutting = virtualCut != 1 && HasCuts(tmpl);
    const CString folder = cutting ? SheetCutFolder(cutRoot, centre, admission) : CString();
    // The folder is emptied before the first cut: refuse a sheet whose
    // pieces would name some other folder.
    if (cutting && folder.IsEmpty())
        return 0;
    // Lowest fill that can count as a mark, raised with the sheet's base level: a base of 0.5 and
    // an entry value of 0.2 give 1.5 * 0.2 = 0.3.
    const double floorValue = (result->baseLevel + 1.0) * parms.objective_entry_value;
    // Choices passed in are kept, so corrected ones are not overwritten by a new reading. Reading
    // them here may also raise bits in status.
    if (electives.empty())
        ReadElectiveChoices(*status, result, tmpl, electives);
    SheetCutter cutter(folder, SplitPageList(pageList), output, encoded);
    // A failed write does not stop the walk: answers and status are still completed, and only the
    // return value reports it.
    bool prepared = false, written = true;

    // Becomes 1 once the sheet shows content, such as a score region or an answered question. If
    // it is still 0 after the walk, the sheet counts as blank.
    int answerFlag = 0;
    std::vector<CString> values;
    // Declared outside the loops so that repeated figures are found across regions and pages.
    std::set<int> figures;
    for (int p = 0; p < tmpl->size(); ++p) {
        CElement* page = tmpl->item(p);
        for (int r = 0; page && r < page->size(); ++r) {
            auto* region = dynamic_cast<CLump*>(page->item(r));
            if (!region)
                continue;
            const int type = region->GetType();
            // Comparisons such as this one depend on the numeric order of the region type
            // constants, so a new type has to be given its value with care.
            if (type < kLumpAbsentTag || type == kLumpElectiveTag || region->GetIsPuzzled() == 1)
                continue;
            const int first = region->GetFirstItemNo();
            const int items = region->GetItemsCount();
            if (type == kLumpSubjective) {
                if (!cutting)
                    continue;
                // Preparation waits for the first cut and happens once; emptying the folder again
                // at a later region would delete the cuts already made.
                if (!prepared) {
                    prepared = true;
                    // A recovering run keeps what the folder holds, but the
                    // folder must exist before anything is written to it.
                    if (!CreateDirectoryPath(folder) || (!parms.recover_flag && !EmptyFolder(folder)))
                        written = false;
                }
                if (!cutter.Cut(region, p, result, electives))
                    written = false;
                continue;
            }
            if (type == kLumpScoreDigits) {
                // The mere presence of a score region counts as content, even if its digits were
                // not read.
                if (items >= 1)
                    answerFlag = 1;
                for (int i = 0; i < items; ++i) {
                    CString text = DigitsText(result, first + i);
                    if (!FigureText(text, region, figures))
                        *status |= kStatusMult;
                    region->SetAnswer(i, text);
                    // Values are collected in region and item order, which fixes the position of
                    // each answer in the joined string.
                    values.push_back(text);
                }
                continue;
            }
            const std::vector<CString> labels = region->GetAnswerStringVec();
            if (type == kLumpDecimalScore || type == kLumpEnumeratedScore) {
                for (int i = 0; i < items; ++i) {
                    CString bits;
                    if (type == kLumpEnumeratedScore && region->GetNextLump())
                        bits = BitsOver(ChainFills(result, region, i),
                                        std::max(floorValue, -double(parms.objective_single_gap_value)));
                    else
                        bits = ItemMarkBits(result, first + i);
                    CString text = DecodeMarkedOptions(bits, labels);
                    // A score needs exactly one mark. None or several mark the sheet as borderline
                    // and put a default in place, so the number of values stays the same.
                    if (MarkedCount(bits) != 1) {
                        *status |= kStatusMult;
                        answerFlag = 1;
                        text = type == kLumpDecimalScore ? (labels.empty() ? CString("0") : labels[0])
                                                         : CString("0");
                    }
                    // The digits of a continued decimal score are joined into one value: "4" here
                    // and "7" in the continuation give "47", stored as a single entry.
                    if (type == kLumpDecimalScore)
                        for (CLump* next : ChainAfter(region)) {
                            const CString nextBits = ItemMarkBits(result, next->GetFirstItemNo() + i);
                            const std::vector<CString> own = next->GetAnswerStringVec();
                            CString part = DecodeMarkedOptions(nextBits, own);
                            if (MarkedCount(nextBits) != 1) {
                                *status |= kStatusMult;
                                answerFlag = 1;
                                part = own.empty() ? CString("0") : own[0];
                            }
                            text += part;
                        }
                    region->SetAnswer(i, text);
                    values.push_back(text);
                }
                continue;
            }
            // From here on only the absent and violation tags and the single and multiple choice
            // questions remain.
            if (type > kLumpMultipleChoice)
                continue;
            const double gap =
                type == kLumpSingleChoice ? parms.objective_single_gap_value : parms.objective_mult_gap_value;
            std::vector<CString> answers;
            for (int i = 0; i < items; ++i) {
                CString text;
                if (region->GetNextLump()) {
                    const std::vector<float> fills = ChainFills(result, region, i);
                    // The threshold follows the darkest option but never drops below the floor.
                    // With fills 0.8, 0.6 and 0.1, a gap of 0.3 and a floor of 0.2 it is 0.5,
                    // which gives "110".
                    text = DecodeMarkedOptions(BitsOver(fills, std::max(MaxFill(fills) - gap, floorValue)),
                                               labels);
                } else {
                    text = DecodeMarkedOptions(ItemMarkBits(result, first + i), labels);
                }
                // A dot stands for no answer, so that the position stays visible in the joined
                // string.
                if (text.IsEmpty())
                    text = ".";
                region->SetAnswer(i, text);
                answers.push_back(text);
            }
            // Only the first item of a tag decides. Tags leave before anything is added to values,
            // so they take no place in the answer string.
            if (type == kLumpAbsentTag || type == kLumpViolationTag) {
                if (!answers.empty() && answers[0] != ".")
                    *status |= type == kLumpAbsentTag ? kStatusAbsent : kStatusDiscipline;
                continue;
            }
            int placed = 1;
            if (region->GetIsSelectItem()) {
                // Start of this question's slots. Room is reserved for all selectable questions,
                // filled with "#": 3 selectable questions with 2 answers each add 6 entries, and
                // PlaceElectiveAnswers is told where they begin.
                const int base = static_cast<int>(values.size());
                values.insert(values.end(), region->GetSelectItemNosCount() * answers.size(), CString("#"));
                placed = PlaceElectiveAnswers(region->GetAnswerNo(), base, electives,
                                              region->GetSelectItemNos(), answers, values);
            } else {
                values.insert(values.end(), answers.begin(), answers.end());
            }
            // The answers are already stored here; only the checks below are skipped. That applies
            // to a question that was not chosen, and to an absent sheet that has shown content.
            if ((answerFlag == 1 && (*status & kStatusAbsent)) || placed == 0)
                continue;
            for (const CString& a : answers) {
                if (a != ".")
                    answerFlag = 1;
                // A single choice is borderline when it is blank or its text is longer than one
                // character; a multiple choice only when it is blank.
                if (type == kLumpSingleChoice ? (a == "." || a.GetLength() != 1) : a == ".")
                    *status |= kStatusMult;
            }
        }
    }
    // On a blank sheet the missing answers are no reason for a borderline mark, so that bit gives
    // way to the blank one. The bits from RelateCuts are added afterwards and so survive this
    // step.
    if (answerFlag == 0) {
        *status &= ~kStatusMult;
        *status |= kStatusNull;
    }
    *status |= cutter.RelateCuts(tmpl);
    // Absence overrides everything collected before it, including a violation and a borderline
    // mark.
    if (*status & kStatusAbsent)
        *status = kStatusAbsent;
    CString joined;
    // Underscores stand between values only: "A", "." and "BC" become "A_._BC". A sheet without
    // values gives a single dot.
    for (size_t i = 0; i < values.size(); ++i)
        joined += (i ? "_" : "") + values[i];
    *stuResult = values.empty() ? CString(".") : joined;
    return written ? 1 : 0;
}

// Repeats only the cutting, without decoding answers. Names of related cuts come from the answers
// already stored on the template's score regions, so those must belong to this sheet.
int SaveCutImagesToFolder(CSheetResult* result, CTemplate* tmpl, CString admission, CString cutRoot,
                          std::vector<ElectiveChoice> electives, CString pageList,
                          const ImageOutputSettings& output, const CString& centre) {
    if (!result || !tmpl)
        return 0;
    const CString folder = SheetCutFolder(cutRoot, centre, admission);
    if (folder.IsEmpty())
        return 0;
    if (electives.empty()) {
        // Takes the status bits of the elective reading, which have no receiver in this function.
        int dropped = 0;
        ReadElectiveChoices(dropped, result, tmpl, electives);
    }
    SheetCutter cutter(folder, SplitPageList(pageList), output);
    bool emptied = false, written = true;
    for (int p = 0; p < tmpl->size(); ++p) {
        CElement* page = tmpl->item(p);
        for (int r = 0; page && r < page->size(); ++r) {
            auto* region = dynamic_cast<CLump*>(page->item(r));
            if (!region || region->GetType() != kLumpSubjective || region->GetIsPuzzled() == 1)
                continue;
            // The folder is emptied at the first region to be cut, so a template without such
            // regions leaves its content alone.
            if (!emptied) {
                emptied = true;
                // The folder may be gone (never cut, or cleared since):
                // made again as the run makes it.
                if (!EmptyFolder(folder) || !CreateDirectoryPath(folder))
                    written = false;
            }
            if (!cutter.Cut(region, p, result, electives))
                written = false;
        }
    }
    // The returned bits are not passed on: a failed rename does not change the return value.
    cutter.RelateCuts(tmpl);
    return written ? 1 : 0;
}

int StatusColumns(CString& null, CString& mult, CString& absent, CString& discipline, CString& option,
                  CString& ab, int status, CString cutRoot, CString centre, CString admission,
                  RecognitionCounters* counters) {
    // All columns start at "0", so the branches below set only what applies.
    null = mult = absent = discipline = option = ab = "0";
    // The three main branches exclude each other: an AB problem hides all other bits, and absence
    // hides the ones after it. The bits in the last branch can occur together.
    if (status & kStatusAb) {
        ab = "1";
        if (counters)
            ++counters->abBorderline;
    } else if (status & kStatusAbsent) {
        absent = "1";
        if (counters)
            ++counters->absent;
        // Unless absent_flag is set, turning an absent status into columns also deletes the cuts
        // on disk. An empty folder name means the pieces were refused and nothing is deleted.
        if (!CLogicGlobalPtr().GetGlobalPtr()->absent_flag) {
            const CString folder = SheetCutFolder(cutRoot, centre, admission);
            if (!folder.IsEmpty())
                RemoveSheetCuts(folder);
        }
    } else {
        if (status & kStatusDiscipline) {
            discipline = "1";
            if (counters)
                ++counters->violation;
        }
        if (status & kStatusOption) {
            option = "1";
            if (counters)
                ++counters->electiveBorderline;
        }
        if (status & kStatusMult) {
            mult = "1";
            if (counters)
                ++counters->borderline;
        }
        if (status & kStatusNull) {
            null = "1";
            if (counters) {
                ++counters->blank;
                // The sheet was counted as borderline just above. With both bits set, borderline
                // goes up and down by one and only blank grows, so the sheet is counted once.
                if (mult == "1")
                    --counters->borderline;
            }
            mult = "0";
        }
    }
    return 1;
}

CString StatusText(const CString& ab, const CString& absent, const CString& discipline, const CString& null,
                   const CString& mult, const CString& option) {
    // The order of the tests is the precedence when several columns are "1": a sheet with a
    // violation and a borderline mark is labelled as a violation.
    if (ab == "1")
        return "AB卷";
    if (discipline == "1")
        return LoadStringById(kTextViolation);
    if (absent == "1")
        return LoadStringById(kTextAbsent);
    if (option == "1")
        return LoadStringById(kTextElectiveBorderline);
    if (mult == "1")
        return LoadStringById(kTextBorderline);
    if (null == "1")
        return LoadStringById(kTextBlank);
    return LoadStringById(kTextNormal);
}

// Values stand in choice order: 3 and 1 give "3_1". The dot for an empty list matches the blank
// answer used elsewhere.
CString ElectiveOptionsText(const std::vector<ElectiveChoice>& choices) {
    if (choices.empty())
        return ".";
    CString text;
    for (size_t i = 0; i < choices.size(); ++i)
        text.AppendFormat(i ? "_%d" : "%d", choices[i].value);
    return text;
}

int ReadAnswersForReview(CElement* regions, CSheetResult* result, CTemplate* tmpl) {
    // Emptied even when another argument is null, so the caller never sees the list of an earlier
    // sheet after a failure.
    if (regions)
        regions->clear(0);
    if (!regions || !result || !tmpl)
        return 0;
    const CIdenParms& parms = *CLogicGlobalPtr().GetGlobalPtr();
    const double floorValue = (result->baseLevel + 1.0) * parms.objective_entry_value;
    int dropped = 0;
    std::vector<ElectiveChoice> electives;
    ReadElectiveChoices(dropped, result, tmpl, electives);
    // Elective tags are matched with choices by order alone: the first tag met takes the first
    // choice, the second tag the second.
    size_t electiveIndex = 0;
    std::set<int> figures;
    for (int p = 0; p < tmpl->size(); ++p) {
        CElement* page = tmpl->item(p);
        for (int r = 0; page && r < page->size(); ++r) {
            auto* region = dynamic_cast<CLump*>(page->item(r));
            if (!region || region->GetIsPuzzled() == 1)
                continue;
            const int type = region->GetType();
            // Keeps answer, score and elective regions by numeric range. Subjective regions lie
            // inside that range and are excluded by name.
            if (type < kLumpSingleChoice || type > kLumpDecimalScore || type == kLumpSubjective)
                continue;
            if (type == kLumpElectiveTag) {
                // Normal is the default; the choice's own validity replaces it when there is a
                // choice for this tag.
                region->SetIsNormal(0, 1);
                if (electiveIndex < electives.size()) {
                    const ElectiveChoice& c = electives[electiveIndex++];
                    CString v;
                    v.Format("%d", c.value);
                    region->SetAnswer(0, v);
                    region->SetIsNormal(0, c.valid);
                }
                region->SetPageNo(p);
                // The list receives the template's region pointers, not copies, so an edit made
                // through it changes the template.
                regions->push_back(region);
                continue;
            }
            if ((type == kLumpSingleChoice || type == kLumpMultipleChoice) && region->GetIsSelectItem()) {
                int ci = 0;
                // A question the candidate did not choose is left out of the list, so its blank
                // bubbles are not presented as a problem.
                if (FindElectiveChoice(electives, region->GetAnswerNo(), region->GetSelectItemNos(), ci) == 0)
                    continue;
            }
            const int first = region->GetFirstItemNo();
            const bool chained = region->GetNextLump() != nullptr;
            const std::vector<CString> labels = region->GetAnswerStringVec();
            for (int i = 0; i < region->GetItemsCount(); ++i) {
                // Reset first, because the template's regions may still carry the flag of a sheet
                // read before.
                region->SetIsNormal(i, 1);
                CString text;
                bool normal = true;
                if (type == kLumpScoreDigits) {
                    text = DigitsText(result, first + i);
                    // The figure set is shared by the whole walk, so a repeated score is flagged
                    // at its second occurrence.
                    normal = FigureText(text, region, figures);
                } else if (type == kLumpDecimalScore) {
                    const CString bits = ItemMarkBits(result, first + i);
                    // Unlike SaveCutImages, this shows "0" for an unclear digit even if the first
                    // label is something else, and does not join the continuations' digits on.
                    text = MarkedCount(bits) == 1 ? DecodeMarkedOptions(bits, labels) : CString("0");
                    normal = MarkedCount(bits) == 1;
                    // Each continuation keeps its own digit.
                    for (CLump* next : ChainAfter(region)) {
                        const CString nextBits = ItemMarkBits(result, next->GetFirstItemNo() + i);
                        const bool one = MarkedCount(nextBits) == 1;
                        next->SetAnswer(i, one ? DecodeMarkedOptions(nextBits, next->GetAnswerStringVec())
                                               : CString("0"));
                        // One unclear digit anywhere in the chain flags the whole score, and the
                        // flag is kept on the leading region.
                        normal = normal && one;
                    }
                } else {
                    CString bits;
                    if (!chained) {
                        bits = ItemMarkBits(result, first + i);
                    } else if (type == kLumpEnumeratedScore) {
                        const std::vector<float> fills = ChainFills(result, region, i);
                        bits = BitsOver(
                            fills,
                            std::min(MaxFill(fills) - double(parms.objective_single_gap_value), floorValue));
                    } else {
                        const double gap = type == kLumpSingleChoice ? parms.objective_single_gap_value
                                                                     : parms.objective_mult_gap_value;
                        bits = BitsOver(ChainFills(result, region, i), std::max(floorValue, -gap));
                    }
                    text = DecodeMarkedOptions(bits, labels);
                    const int marked = MarkedCount(bits);
                    if (type == kLumpEnumeratedScore) {
                        if (marked != 1) {
                            text = "0";
                            normal = false;
                        }
                    } else if (text.IsEmpty()) {
                        text = ".";
                        normal = false;
                    } else if (type == kLumpSingleChoice && marked > 1) {
                        // The text with all its marks stays visible; only the flag shows that a
                        // single choice has too many.
                        normal = false;
                    }
                }
                region->SetAnswer(i, text);
                if (!normal)
                    region->SetIsNormal(i, 0);
            }
            // The page index counts from zero, as in the walk over the template.
            region->SetPageNo(p);
            regions->push_back(region);
        }
    }
    return 1;
}

// Fills the template's regions with this sheet's answers when no list of regions is wanted.
// SheetCutter::RelateCuts can then read the scores from them.
int ReadSheetAnswers(CSheetResult* result, CTemplate* tmpl, std::vector<ElectiveChoice>& electives) {
    electives.clear();
    CElement regions;
    const int read = ReadAnswersForReview(&regions, result, tmpl);
    // The local list holds pointers to the template's regions, so it is emptied with 0, as at the
    // start of ReadAnswersForReview, before it goes out of scope.
    regions.clear(0);
    if (read != 1)
        return 0;
    // Needed only as an argument; the caller receives the choices but not the status bits.
    int status = 0;
    ReadElectiveChoices(status, result, tmpl, electives);
    return 1;
}
