// pipeline — the registration of one scan: take the scan out of the scan box and recognise its
// site, cut the certificate's fields out of the fetched page, and write the ledger row and the
// log line. No failure is raised: missing markers give empty fields, an unknown site an empty
// rule after a warning box, and a row that could not be saved a failure line in the log. One run
// at a time; the scan box keeps whatever was typed behind the registered scan.
#pragma once

#include "pipeline/column_sources.h"
#include "pipeline/field_extraction.h"
#include "pipeline/ledger_writer.h"
#include "pipeline/registration_run.h"
#include "pipeline/scan_intake.h"
