// Exams from the marking platform's exam plans: every plan of the operator
// gets a local exam, an exam database named after the plan's typeid with
// its subject and student tables, and one row in the exam list.
#pragma once

#include <functional>
#include <vector>

#include "afx/cstring.h"

class CMySQLOperation;

// One plan of the getprojectinfo reply.
struct CExamPlan {
    CString grade;
    CString typeId;    // the exam's alias and the name of its database
    CString typeName;  // the exam's name
    CString examDate;  // the exam's creation time
};

// The plans of a getprojectinfo reply: the "plans" member of the root object
// (an array, or an object whose member values are taken in order). A member
// that is missing or not a string reads as empty; an element that is not an
// object gives an empty plan. False when the reply is not JSON (no plans).
bool ReadExamPlans(const CString& reply, std::vector<CExamPlan>& plans);

// The exam list row of a plan: name, alias, grade, creation time, cut path
// (the drive-root stand-in) and cut-path type 0, joined by "_". A "_" inside
// the name, grade or date becomes a full-width low line so that the row
// reads back field by field; an empty date becomes the current time. Empty
// when the name or the grade is empty (the row could not be read back).
CString ExamRowOfPlan(const CExamPlan& plan);

// True when a plan's typeid can name an exam database: the rule of every
// exam alias, no "_" (the exam row's separator), and neither a system
// database nor the exam list.
bool IsUsablePlanTypeId(const CString& typeId);

// Makes sure the plan has its exam. True when the exam exists afterwards:
// its database was there already (missing tables and a missing exam-list
// row are added then), or everything was created. When any step after
// creating the database fails, the new database is removed again, so the
// next import retries the plan. The connection
// settings and the exam-list database come from `settings`.
bool CreateExamFromPlan(CExamPlan plan, const CMySQLOperation& settings);
// The same with the settings of config.ini in the program folder.
bool CreateExamFromPlan(CExamPlan plan);

// Creates the exams of every plan of the reply in order; `onFailure` gets
// each plan that could not be created. An unparsable reply does nothing.
void ImportExamPlans(const CString& reply, const CMySQLOperation& settings,
                     const std::function<void(const CExamPlan&)>& onFailure);
