// pipeline — the registration of one scan: take the scan out of the scan box and recognise its
// site, cut the certificate's fields out of the fetched page, and write the ledger row and the
// log line. No failure is raised: missing markers give empty fields, an unknown site (or one whose
// rule has nothing to write) a warning box and a failure line, and so does a row that could not be
// saved; "添加了记录" only follows a saved row. One run
// at a time; the scan box keeps whatever was typed behind the registered scan.
#pragma once

#include "pipeline/column_sources.h"
#include "pipeline/field_extraction.h"
#include "pipeline/ledger_writer.h"
#include "pipeline/registration_run.h"
#include "pipeline/scan_intake.h"
