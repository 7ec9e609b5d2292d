#include "ui/scan/SheetCutting.h"

#include <algorithm>
#include <set>

#include "afx/module.h"
#include "element/IdenParms.h"
#include "element/Lump.h"
#include "element/Template.h"
#include "logic/LogicGlobalPtr.h"
#include "ui/scan/SheetIdentification.h"
#include "ui/template/MarkDecoding.h"

ImageOutputSettings CurrentImageOutputSettings() {
    const CIdenParms& parms = *CLogicGlobalPtr().GetGlobalPtr();
    ImageOutputSettings s;
    s.format = parms.image_save_as_format;
    s.compression = parms.image_compression_ratio;
    return s;
}

ImageOutputSettings ImageOutputForPages(const CString& pageList, const ImageOutputSettings& fallback) {
    const std::vector<CString> pages = SplitPageList(pageList);
    if (pages.empty())
        return fallback;
    const CString& first = pages[0];
    const int dot = first.ReverseFind('.');
    const int slash = std::max(first.ReverseFind('/'), first.ReverseFind('\\'));
    if (dot < 0 || dot < slash)
        return fallback;
    CString ext = first.Mid(dot);
    ext.MakeLower();
    ImageOutputSettings s = fallback;
    if (ext == ".jpg" || ext == ".jpeg") {
        s.format = "jpg";
        s.compression = 2;
    } else if (ext == ".tif" || ext == ".tiff") {
        s.format = "png";
        s.compression = -1;
    }
    return s;
}

namespace {

float Fill(const CSheetResult* r, int item, int option) {
    if (item < 0 || item >= static_cast<int>(r->fillValues.size()))
        return 0.0f;
    const auto& v = r->fillValues[item];
    return option >= 0 && option < static_cast<int>(v.size()) ? v[option] : 0.0f;
}

int Options(const CSheetResult* r, int item) {
    return item >= 0 && item < static_cast<int>(r->optionCounts.size()) ? r->optionCounts[item] : 0;
}

std::vector<CLump*> ChainAfter(CLump* region) {
    std::vector<CLump*> chain;
    for (CLump* next = region->GetNextLump(); next && chain.size() < 1000; next = next->GetNextLump())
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

// Item i of a chained region read over the fill values of the whole chain.
CString ChainedText(const CSheetResult* r, CLump* region, int i, double gap, double floorValue, bool useMax,
                    int* marked = nullptr) {
    std::vector<float> values;
    for (int o = 0; o < Options(r, region->GetFirstItemNo() + i); ++o)
        values.push_back(Fill(r, region->GetFirstItemNo() + i, o));
    for (CLump* next : ChainAfter(region))
        for (int o = 0; o < Options(r, next->GetFirstItemNo() + i); ++o)
            values.push_back(Fill(r, next->GetFirstItemNo() + i, o));
    double threshold = -gap;
    if (useMax) {
        double max = 0.0;
        for (float v : values)
            max = std::max(max, static_cast<double>(v));
        threshold = max - gap;
    }
    threshold = std::max(threshold, floorValue);
    CString bits;
    for (float v : values)
        bits += v > threshold ? '1' : '0';
    if (marked)
        *marked = MarkedCount(bits);
    return DecodeMarkedOptions(bits, region->GetAnswerStringVec());
}

CString DigitsText(const CSheetResult* r, int item) {
    CString text;
    if (item < 0 || item >= static_cast<int>(r->digitValues.size()))
        return "-1";
    for (int d : r->digitValues[item])
        text.AppendFormat("%d", d);
    return text;
}

}  // namespace

int SaveCutImages(CString* stuResult, int* status, CSheetResult* result, CTemplate* tmpl, CString admission,
                  CString cutRoot, std::vector<ElectiveChoice>& electives, CString pageList, int virtualCut,
                  const ImageOutputSettings& output, const CString& centre) {
    (void)pageList;
    if (!stuResult || !status || !result || !tmpl)
        return 0;
    const CIdenParms& parms = *CLogicGlobalPtr().GetGlobalPtr();
    const double floorValue = (result->baseLevel + 1.0) * parms.objective_entry_value;
    if (electives.empty())
        ReadElectiveChoices(*status, result, tmpl, electives);
    admission.Trim();
    const CString folder = JoinPath(JoinPath(cutRoot, centre), admission);
    bool folderChecked = false, written = true;

    int answerFlag = 0;
    std::vector<CString> values;
    std::set<int> figures;
    for (int p = 0; p < tmpl->size(); ++p) {
        CElement* page = tmpl->item(p);
        for (int r = 0; page && r < page->size(); ++r) {
            auto* region = static_cast<CLump*>(page->item(r));
            if (!region)
                continue;
            const int type = region->GetType();
            if (type < kLumpAbsentTag || type == kLumpElectiveTag || region->GetIsPuzzled() == 1)
                continue;
            const int first = region->GetFirstItemNo();
            const int items = region->GetItemsCount();
            if (type == kLumpSubjective) {
                if (virtualCut == 1)
                    continue;
                if (!folderChecked) {
                    // The pieces come from the sheet and from student data.
                    if (!IsSafePathComponent(admission) || !IsSafePathComponent(centre))
                        return 0;
                    folderChecked = true;
                }
                if (first < 0 || first >= static_cast<int>(result->itemImages.size()))
                    continue;
                cv::Mat image = result->itemImages[first];
                for (CLump* next : ChainAfter(region)) {
                    const int n = next->GetFirstItemNo();
                    if (n >= 0 && n < static_cast<int>(result->itemImages.size()))
                        image =
                            ConcatImages(image, result->itemImages[n], next->GetArrayAspect() == 1 ? 0 : 1);
                }
                CString name;
                if (region->GetIsSelectItem()) {
                    int ci = 0;
                    const int chosen =
                        FindElectiveChoice(electives, region->GetAnswerNo(), region->GetSelectItemNos(), ci);
                    if (chosen == 0)
                        continue;
                    int n = region->GetImageNumber();
                    if (region->GetSelectItemNosCount() > 1)
                        n += std::min(chosen - 1, static_cast<int>(electives[ci].itemNumbers.size()));
                    name.Format("%d_%c", n, (electives[ci].valid == 0 && !parms.selective_flag) ? 't' : 's');
                } else {
                    name.Format("%d", region->GetImageNumber());
                }
                const CString path = JoinPath(folder, name + "." + output.format);
                if (!region->GetIsSelectItem())
                    region->SetCurImageName(path);
                if (save_image_file(path, image, output.compression) != 0)
                    written = false;
                continue;
            }
            if (type == kLumpScoreDigits) {
                if (items >= 1)
                    answerFlag = 1;
                const bool limited = region->GetUpperLimitValue() != 0 || region->GetLowerLimitValue() != 0;
                for (int i = 0; i < items; ++i) {
                    CString text = DigitsText(result, first + i);
                    if (text.Find('-') >= 0) {
                        *status |= kStatusMult;
                    } else if (limited) {
                        const int v = atoi(text);
                        if (!figures.insert(v).second) {
                            *status |= kStatusMult;
                            text = "-1";
                        }
                        if (v < region->GetLowerLimitValue() || v > region->GetUpperLimitValue()) {
                            *status |= kStatusMult;
                            text = "-1";
                        }
                    }
                    region->SetAnswer(i, text);
                    values.push_back(text);
                }
                continue;
            }
            const std::vector<CString> labels = region->GetAnswerStringVec();
            if (type == kLumpDecimalScore || type == kLumpEnumeratedScore) {
                for (int i = 0; i < items; ++i) {
                    CString text;
                    int marked = 0;
                    if (type == kLumpEnumeratedScore && region->GetNextLump()) {
                        text = ChainedText(result, region, i, parms.objective_single_gap_value, floorValue,
                                           false, &marked);
                    } else {
                        const CString bits = ItemMarkBits(result, first + i);
                        marked = MarkedCount(bits);
                        text = DecodeMarkedOptions(bits, labels);
                    }
                    if (marked != 1) {
                        *status |= kStatusMult;
                        answerFlag = 1;
                        text = type == kLumpDecimalScore ? (labels.empty() ? CString("0") : labels[0])
                                                         : CString("0");
                    }
                    if (type == kLumpDecimalScore)
                        for (CLump* next : ChainAfter(region)) {
                            const CString bits = ItemMarkBits(result, next->GetFirstItemNo() + i);
                            CString part = DecodeMarkedOptions(bits, next->GetAnswerStringVec());
                            if (MarkedCount(bits) != 1) {
                                *status |= kStatusMult;
                                answerFlag = 1;
                                const auto own = next->GetAnswerStringVec();
                                part = own.empty() ? CString("0") : own[0];
                            }
                            text += part;
                        }
                    region->SetAnswer(i, text);
                    values.push_back(text);
                }
                continue;
            }
            if (type < kLumpAbsentTag || type > kLumpMultipleChoice)
                continue;
            std::vector<CString> answers;
            for (int i = 0; i < items; ++i) {
                CString text = region->GetNextLump()
                                   ? ChainedText(result, region, i,
                                                 type == kLumpSingleChoice ? parms.objective_single_gap_value
                                                                           : parms.objective_mult_gap_value,
                                                 floorValue, true)
                                   : DecodeMarkedOptions(ItemMarkBits(result, first + i), labels);
                if (text.IsEmpty())
                    text = ".";
                region->SetAnswer(i, text);
                answers.push_back(text);
            }
            if (type == kLumpAbsentTag || type == kLumpViolationTag) {
                if (!answers.empty() && answers[0] != ".")
                    *status |= type == kLumpAbsentTag ? kStatusAbsent : kStatusDiscipline;
                continue;
            }
            int placed = 1;
            if (region->GetIsSelectItem()) {
                const int base = static_cast<int>(values.size());
                values.insert(values.end(), region->GetSelectItemNosCount() * answers.size(), CString("#"));
                placed = PlaceElectiveAnswers(region->GetAnswerNo(), base, electives,
                                              region->GetSelectItemNos(), answers, values);
            } else {
                values.insert(values.end(), answers.begin(), answers.end());
            }
            if ((answerFlag == 1 && (*status & kStatusAbsent)) || placed == 0)
                continue;
            for (const CString& a : answers) {
                if (a != ".")
                    answerFlag = 1;
                if (type == kLumpSingleChoice ? (a == "." || a.GetLength() != 1) : a == ".")
                    *status |= kStatusMult;
            }
        }
    }
    if (answerFlag == 0) {
        *status &= ~kStatusMult;
        *status |= kStatusNull;
    }
    if (*status & kStatusAbsent)
        *status = kStatusAbsent;
    CString joined;
    for (size_t i = 0; i < values.size(); ++i)
        joined += (i ? "_" : "") + values[i];
    *stuResult = values.empty() ? CString(".") : joined;
    return written ? 1 : 0;
}

int StatusColumns(CString& null, CString& mult, CString& absent, CString& discipline, CString& option,
                  CString& ab, int status, CString cutFolder, RecognitionCounters* counters) {
    (void)cutFolder;
    null = mult = absent = discipline = option = ab = "0";
    if (status & kStatusAb) {
        ab = "1";
        if (counters)
            ++counters->abBorderline;
    } else if (status & kStatusAbsent) {
        absent = "1";
        if (counters)
            ++counters->absent;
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
                if (mult == "1")
                    --counters->borderline;
            }
            mult = "0";
        }
    }
    return 1;
}

CString ElectiveOptionsText(const std::vector<ElectiveChoice>& choices) {
    if (choices.empty())
        return ".";
    CString text;
    for (size_t i = 0; i < choices.size(); ++i)
        text.AppendFormat(i ? "_%d" : "%d", choices[i].value);
    return text;
}

int ReadAnswersForReview(CElement* regions, CSheetResult* result, CTemplate* tmpl) {
    if (regions)
        regions->clear(0);
    if (!regions || !result || !tmpl)
        return 0;
    int status = 0;
    std::vector<ElectiveChoice> electives;
    ReadElectiveChoices(status, result, tmpl, electives);
    size_t electiveIndex = 0;
    for (int p = 0; p < tmpl->size(); ++p) {
        CElement* page = tmpl->item(p);
        for (int r = 0; page && r < page->size(); ++r) {
            auto* region = static_cast<CLump*>(page->item(r));
            if (!region || region->GetIsPuzzled() == 1)
                continue;
            const int type = region->GetType();
            if (type < kLumpSingleChoice || type > kLumpDecimalScore || type == kLumpSubjective)
                continue;
            if (type == kLumpElectiveTag) {
                region->SetIsNormal(0, 1);
                if (electiveIndex < electives.size()) {
                    const ElectiveChoice& c = electives[electiveIndex++];
                    CString v;
                    v.Format("%d", c.value);
                    region->SetAnswer(0, v);
                    region->SetIsNormal(0, c.valid);
                }
                region->SetPageNo(p);
                regions->push_back(region);
                continue;
            }
            if ((type == kLumpSingleChoice || type == kLumpMultipleChoice) && region->GetIsSelectItem()) {
                int ci = 0;
                if (FindElectiveChoice(electives, region->GetAnswerNo(), region->GetSelectItemNos(), ci) == 0)
                    continue;
            }
            const int first = region->GetFirstItemNo();
            for (int i = 0; i < region->GetItemsCount(); ++i) {
                region->SetIsNormal(i, 1);
                CString text;
                bool normal = true;
                if (type == kLumpScoreDigits) {
                    text = DigitsText(result, first + i);
                    normal = text.Find('-') < 0;
                } else {
                    const CString bits = ItemMarkBits(result, first + i);
                    text = DecodeMarkedOptions(bits, region->GetAnswerStringVec());
                    if (type == kLumpSingleChoice || type == kLumpMultipleChoice) {
                        if (text.IsEmpty()) {
                            text = ".";
                            normal = false;
                        } else if (type == kLumpSingleChoice && MarkedCount(bits) > 1) {
                            normal = false;
                        }
                    } else if (MarkedCount(bits) != 1) {
                        text = "0";
                        normal = false;
                    }
                }
                region->SetAnswer(i, text);
                if (!normal)
                    region->SetIsNormal(i, 0);
            }
            region->SetPageNo(p);
            regions->push_back(region);
        }
    }
    return 1;
}
