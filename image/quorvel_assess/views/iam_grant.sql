-- What an IAM policy statement grants when it grants (nearly) everything:
--   full_admin         it allows every action ("*" or "*:*") on every
--                      resource ("*"), whatever its condition: a condition
--                      says when the grant holds, not how much it grants
--                      (the benchmark's audit and Security Hub read it so);
--   all_but_actions    it allows every action but those its NotAction lists,
--                      on every resource ("*" or a NotResource);
--   all_but_resources  it allows every action on every resource but those
--                      its NotResource lists.
-- Null for anything less, for a Deny, and for what is not a statement.
(select case
   when jsonb_typeof(statement) is distinct from 'object' or statement ->> 'Effect' is distinct from 'Allow' then null
   when actions ?| array['*', '*:*'] and resources ? '*' then 'full_admin'
   when statement ? 'NotAction' and (resources ? '*' or statement ? 'NotResource') then 'all_but_actions'
   when actions ?| array['*', '*:*'] and statement ? 'NotResource' then 'all_but_resources'
 end
 from (select
   case jsonb_typeof(statement -> 'Action') when 'array' then statement -> 'Action'
        when 'string' then jsonb_build_array(statement -> 'Action') else '[]'::jsonb end as actions,
   case jsonb_typeof(statement -> 'Resource') when 'array' then statement -> 'Resource'
        when 'string' then jsonb_build_array(statement -> 'Resource') else '[]'::jsonb end as resources) as parts)
